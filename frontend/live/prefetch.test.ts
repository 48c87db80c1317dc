import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeAnswerService } from "../tests/fakeAnswerService";
import { browserTimers } from "./answerStream";
import { capLiveScreenshots, createPrefetchStore, prefetchKey, screenshotPrefetchScope } from "./prefetch";

const shot = (n: number) => `data:image/jpeg;base64,/9j/${String(n).repeat(60)}`;

describe("screenshots", () => {
  it.each([
    ["nothing", undefined, []],
    ["an empty list", [], []],
    ["blanks and non-text", [" ", null, 3, " a "], ["a"]],
    ["12 screenshots", Array.from({ length: 12 }, (_, i) => `s${i}`), Array.from({ length: 10 }, (_, i) => `s${i + 2}`)],
  ])("capLiveScreenshots of %s", (_, list, capped) => {
    expect(capLiveScreenshots(list as unknown[] | undefined)).toEqual(capped);
  });

  it("the scope is length, head and tail of each capped screenshot", () => {
    const s = "h".repeat(48) + "middle" + "t".repeat(48);
    expect(screenshotPrefetchScope([])).toBe("");
    expect(screenshotPrefetchScope([s, " x "])).toBe(`102:${"h".repeat(48)}:${"t".repeat(48)}|1:x:x`);
  });

  it("keys: FNV-1a of the normalised question and the scope", () => {
    // FNV-1a of "what is a closure " is 0xc4881d5d.
    expect(prefetchKey("What is a closure?")).toBe("pf-18-1ij3m1p");
    expect(prefetchKey("  what IS a closure ")).toBe(prefetchKey("What is a closure?"));
    expect(prefetchKey("What is a closure?", "1:x:x")).not.toBe(prefetchKey("What is a closure?"));
  });
});

describe("prefetch store", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function setup(token = "tok") {
    const service = createFakeAnswerService();
    const warn = vi.fn();
    const store = createPrefetchStore({
      fetch: service.fetch,
      getToken: async () => token,
      url: () => "https://svc/api/ai/prefetch",
      now: () => Date.now(),
      timers: browserTimers,
      warn,
      streamIdleMs: 5000,
    });
    const prime = (focusQuestion: string, screenshots?: string[]) =>
      store.startPrefetch({ focusQuestion, recentTranscript: "", ...(screenshots ? { screenshots } : {}) });
    return { service, store, prime, warn };
  }

  const settle = () => vi.advanceTimersByTimeAsync(0);

  it("sends the request with the token and collects the streamed text", async () => {
    const { service, store, prime } = setup();
    const entry = prime("  how does a hash map handle collisions  ")!;
    await settle();
    expect(service.calls).toHaveLength(1);
    const call = service.calls[0];
    expect(call.url).toBe("https://svc/api/ai/prefetch");
    expect(call.headers.get("authorization")).toBe("Bearer tok");
    expect(call.body).toEqual({ focusQuestion: "how does a hash map handle collisions", recentTranscript: "" });
    call.stream.push([0x41, 0xe2, 0x80]); // "A" and the first two bytes of "—"
    await settle();
    expect(entry.text).toBe("A");
    call.stream.push([0x94, 0x42]);
    call.stream.end();
    await settle();
    expect(entry).toMatchObject({ text: "A—B", status: "done", question: "how does a hash map handle collisions" });
    expect(store.lookupPrefetch("How does a hash-map handle collisions?")).toBe(entry);
  });

  it("starts nothing for short or non-question text", () => {
    const { service, prime } = setup();
    expect(prime("why?")).toBeNull();
    expect(prime("the weather was lovely")).toBeNull();
    expect(service.calls).toHaveLength(0);
  });

  it("the same sentence, or the end of it taken back, reuses one stream; a grown sentence or a related question replaces it", async () => {
    const { service, prime } = setup();
    const first = prime("how does a hash map handle collisions in java")!;
    expect(prime("How does a hash map handle collisions in Java?")).toBe(first);
    expect(prime("how does a hash map handle collisions")).toBe(first);
    await settle();
    expect(service.calls).toHaveLength(1);
    // An answer is never taken over from a stream made for the start of the question asked.
    const grown = prime("how does a hash map handle collisions in java and in python")!;
    await settle();
    expect(grown).not.toBe(first);
    expect(first.status).toBe("aborted");
    const replaced = prime("how does a tree map handle ordering of keys in python")!;
    await settle();
    expect(replaced).not.toBe(grown);
    expect(grown.status).toBe("aborted");
    expect(service.calls).toHaveLength(3);
    expect(service.calls.slice(0, 2).map((c) => c.signal.aborted)).toEqual([true, true]);
    // An unrelated question runs beside it.
    prime("what is dependency injection in angular");
    await settle();
    expect(service.open()).toHaveLength(2);
  });

  it("the fifth concurrent prefetch cancels the oldest streaming one", async () => {
    const { service, store, prime } = setup();
    const questions = [
      "what is a closure in javascript",
      "how would you design a url shortener",
      "explain the virtual dom in react",
      "what are kubernetes pods used for",
      "describe sharding in a distributed database",
    ];
    const entries = questions.map((q) => {
      vi.advanceTimersByTime(10);
      return prime(q)!;
    });
    await settle();
    expect(entries[0].status).toBe("aborted");
    expect(store.entries()).toEqual(entries.slice(1));
    expect(service.open()).toHaveLength(4);
  });

  it("a 204 leaves nothing behind, so the next priming asks again; a failure keeps its key", async () => {
    const { service, store, prime, warn } = setup();
    service.next((call) => call.respond({ status: 204 }));
    prime("what is a closure in javascript");
    await settle();
    expect(store.entries()).toEqual([]);
    prime("what is a closure in javascript");
    await settle();
    expect(service.calls).toHaveLength(2);

    service.next((call) => call.respond({ status: 500 }));
    const failed = prime("how would you design a url shortener")!;
    await settle();
    expect(failed.status).toBe("error");
    expect(prime("how would you design a url shortener")).toBe(failed);
    expect(service.calls).toHaveLength(3);
    // A stream that breaks is an error too, and said on the console.
    const broken = prime("explain the virtual dom in react")!;
    await settle();
    service.calls[3].stream.push("partial");
    service.calls[3].stream.fail();
    await settle();
    expect(broken).toMatchObject({ status: "error", text: "partial" });
    expect(warn).toHaveBeenCalledTimes(1);
    // Failed entries are never found by similarity, nor by a take-over's statuses.
    expect(store.lookupPrefetch("explain the virtual dom in react please", { minSimilarity: 0.5 })).toBeNull();
    expect(store.lookupPrefetch("explain the virtual dom in react", { statuses: ["streaming", "done"] })).toBeNull();
  });

  it("without a token the entry fails and nothing is sent", async () => {
    const { service, prime } = setup("");
    const entry = prime("what is a closure in javascript")!;
    await settle();
    expect(entry.status).toBe("error");
    expect(service.calls).toHaveLength(0);
  });

  it("screenshots are part of the identity", async () => {
    const { store, prime } = setup();
    const plain = prime("what does this code print")!;
    const withShot = prime("what does this code print", [shot(1)])!;
    expect(withShot).not.toBe(plain);
    await settle();
    expect(store.lookupPrefetch("what does this code print", { scope: screenshotPrefetchScope([shot(1)]) })).toBe(withShot);
    expect(store.lookupPrefetch("what does this code print")).toBe(plain);
    expect(store.lookupPrefetch("what does this code print", { scope: screenshotPrefetchScope([shot(2)]) })).toBeNull();
  });

  it("lookup filters by status, age, text and similarity, and skips very different lengths", async () => {
    const { service, store, prime } = setup();
    const entry = prime("how would you design a rate limiter for an api")!;
    await settle();
    service.calls[0].stream.push("Use a token bucket.");
    await settle();
    const q = "how would you design a rate limiter for the api";
    expect(store.lookupPrefetch(q, { minSimilarity: 0.78 })).toBe(entry);
    expect(store.lookupPrefetch(q, { minSimilarity: 0.78, statuses: ["done"] })).toBeNull();
    expect(store.lookupPrefetch(q, { minSimilarity: 0.78, minTextLength: 100 })).toBeNull();
    vi.advanceTimersByTime(1000);
    expect(store.lookupPrefetch(q, { minSimilarity: 0.78, maxAgeMs: 500 })).toBeNull();
    expect(store.lookupPrefetch("rate limits", { minSimilarity: 0.1 })).toBeNull();
    // A question contained in the other is compared whatever the lengths.
    expect(store.lookupPrefetch("design a rate limiter", { minSimilarity: 0.1 })).toBe(entry);
    // Made for the start of the question looked up: passed over for one made for all of it.
    const longer = "how would you design a rate limiter for an api with quotas per user";
    expect(store.lookupPrefetch(longer, { minSimilarity: 0.5 })).toBe(entry);
    expect(store.lookupPrefetch(longer, { minSimilarity: 0.5, wholeQuestion: true })).toBeNull();
    const whole = prime("how would you design a rate limiter for an api with quotas per users")!;
    await settle();
    expect(store.lookupPrefetch(longer, { minSimilarity: 0.5, wholeQuestion: true })).toBe(whole);
  });

  it("finished entries go after 8 minutes; clearing cancels every stream", async () => {
    const { service, store, prime } = setup();
    const done = prime("what is a closure in javascript")!;
    await settle();
    service.calls[0].stream.end();
    await settle();
    expect(done.status).toBe("done");
    vi.advanceTimersByTime(480_001);
    expect(store.lookupPrefetch("what is a closure in javascript")).toBeNull();
    prime("how would you design a url shortener");
    prime("explain the virtual dom in react");
    await settle();
    expect(service.open()).toHaveLength(2);
    store.clearPrefetch("how would you design a url shortener");
    expect(store.entries()).toHaveLength(1);
    store.clearAllPrefetches();
    await settle();
    expect(store.entries()).toEqual([]);
    expect(service.open()).toHaveLength(0);
  });

  it("a stream that never starts, or stops sending, is given up", async () => {
    const { service, prime } = setup();
    service.next(() => undefined); // no response at all
    const silent = prime("what is a closure in javascript")!;
    const stalled = prime("how would you design a url shortener")!;
    await settle();
    service.calls[1].stream.push("half");
    await vi.advanceTimersByTimeAsync(5000);
    expect(silent.status).toBe("error");
    expect(stalled).toMatchObject({ status: "error", text: "half" });
    expect(service.open()).toHaveLength(0);
  });
});
