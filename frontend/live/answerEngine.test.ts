import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeAnswerService, streamText, type FakeCall } from "../tests/fakeAnswerService";
import { ANSWER_FAILURE_TEXT, createAnswerEngine, EMPTY_ANSWER_TEXT, SIGN_IN_AGAIN_MESSAGE } from "./answerEngine";
import { liveInterviewSessionExtraContext } from "./answerRequest";
import { browserTimers, STREAM_IDLE_LIMIT_MS } from "./answerStream";
import { NO_QUESTION_FOCUS } from "./focus";
import { createInterviewStorage, createInterviewStore } from "./interviewStore";
import { createPrefetchStore } from "./prefetch";
import { createParsedResumeCache } from "./resume";
import { TurnTracer } from "./turnTracer";

const T0 = 1_700_000_000_000;
const QUESTION = "how would you design a rate limiter for an api";

function setup({ token = "tok", theme = "", streamIdleMs = 5000 } = {}) {
  const service = createFakeAnswerService();
  const store = createInterviewStore(createInterviewStorage({ storage: () => undefined }), () => Date.now());
  const prefetch = createPrefetchStore({
    fetch: service.fetch,
    getToken: async () => token,
    url: () => "https://svc/api/ai/prefetch",
    now: () => Date.now(),
    timers: browserTimers,
    streamIdleMs: 5000,
  });
  const flow = vi.fn();
  const tracer = new TurnTracer(() => Date.now());
  const engine = createAnswerEngine({
    store,
    prefetch,
    fetch: service.fetch,
    getToken: async () => token,
    apiUrl: (path) => `https://svc${path}`,
    themeModel: () => theme,
    resumes: createParsedResumeCache(),
    timers: browserTimers,
    now: () => Date.now(),
    tracer,
    flow,
    newFlowId: () => "flow-1",
    streamIdleMs,
  });
  // Every text the screen was given, in order.
  const writes: string[] = [];
  store.subscribe((s, prev) => {
    if (s.session.currentSuggestion !== prev.session.currentSuggestion) writes.push(s.session.currentSuggestion);
  });
  const say = (speaker: string, text: string, at = Date.now()) =>
    store.setState((s) => ({
      session: {
        ...s.session,
        transcript: [
          ...s.session.transcript,
          {
            id: `e${s.session.transcript.length}`,
            text,
            speaker,
            timestamp: at,
            isQuestion: false,
            confidence: 1,
            keywords: [],
          },
        ],
      },
    }));
  const shown = () => store.getState().session.currentSuggestion;
  const logged = (phase: string) => flow.mock.calls.filter(([p]) => p === phase).map(([, fields]) => fields);
  const answers = () => service.calls.filter((c) => c.url.endsWith("/api/ai/answer"));
  return { service, store, prefetch, engine, tracer, flow, writes, say, shown, logged, answers };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("streaming an answer", () => {
  it("first words at once, then one screen write per 32 ms, the mode from the header, the whole text at the end", async () => {
    const t = setup();
    t.say("interviewer", QUESTION, T0 - 1000);
    t.service.next(() => undefined); // answered below
    const result = t.engine.getSuggestion({ extraContext: liveInterviewSessionExtraContext("primary") });
    await settle();
    const [call] = t.answers();
    expect(call.url).toBe("https://svc/api/ai/answer");
    expect(call.headers.get("authorization")).toBe("Bearer tok");
    expect(call.body.focusQuestion).toBe(QUESTION);
    expect(call.body.extraContext).toMatch(/^Live interview session\. Spoken, .* language tags when showing code\.$/);
    expect(t.store.getState().session.lastAnswerTimestamp).toBe(T0);
    expect(t.engine.getState()).toEqual({ busy: true, phase: "waiting", stillWorking: false });

    call.respond({
      headers: { "x-movra-ai-mode": "system-design", "x-movra-flow-request-id": "flow_9", "x-movra-ai-auth-ms": "3" },
    });
    call.stream.push("Use a ");
    await settle();
    expect(t.shown()).toBe("Use a ");
    expect(t.store.getState().session.currentSuggestionMode).toBe("system-design");
    expect(t.engine.getState().phase).toBe("streaming");
    for (const piece of ["to", "ken", " buck", "et"]) call.stream.push(piece);
    await settle();
    expect(t.shown()).toBe("Use a ");
    await vi.advanceTimersByTimeAsync(32);
    expect(t.shown()).toBe("Use a token bucket");
    call.stream.push(" per client.");
    call.stream.end();
    expect(await result).toBe("Use a token bucket per client.");
    expect(t.writes).toEqual(["Use a ", "Use a token bucket", "Use a token bucket per client."]);
    expect(t.engine.getState()).toEqual({ busy: false, phase: "done", stillWorking: false });
    expect(t.logged("answer.complete")[0]).toMatchObject({
      source: "quality",
      flowRequestId: "flow_9",
      chars: 30,
      mode: "system-design",
      serverAuthMs: 3,
    });
    expect(t.tracer.summarizeLast()).toEqual({ ttfMs: 0, totalMs: 32 });
  });

  it("a character split between pieces is shown whole; invalid bytes become a replacement mark", async () => {
    const t = setup();
    t.service.next(
      streamText([
        [0x41, 0xe2, 0x80],
        [0x94, 0x42],
        [0xff, 0x43],
      ]),
    );
    expect(await t.engine.getSuggestion({ focusOverride: QUESTION })).toBe("A—B\uFFFDC");
  });

  it("a second request while one streams is ignored", async () => {
    const t = setup();
    const first = t.engine.getSuggestion({ focusOverride: QUESTION });
    await settle();
    expect(await t.engine.getSuggestion({ focusOverride: "something else entirely?" })).toBeUndefined();
    expect(t.answers()).toHaveLength(1);
    t.answers()[0].respond();
    t.answers()[0].stream.push("ok");
    t.answers()[0].stream.end();
    expect(await first).toBe("ok");
  });

  it("the same focus again shows the last answer without a request; force, a category or screenshots ask again", async () => {
    const t = setup();
    t.service.setDefault(streamText(["Token bucket."]));
    expect(await t.engine.getSuggestion({ focusOverride: QUESTION })).toBe("Token bucket.");
    const checkpoint = t.store.getState().session.lastAnswerTimestamp;
    vi.advanceTimersByTime(5000);
    t.store.getState().setCurrentSuggestion("");
    expect(await t.engine.getSuggestion({ focusOverride: "How would you design a rate-limiter for an API?" })).toBe("Token bucket.");
    expect(t.shown()).toBe("Token bucket.");
    expect(t.answers()).toHaveLength(1);
    expect(t.store.getState().session.lastAnswerTimestamp).toBe(checkpoint);
    expect(t.logged("answer.skipped_same_focus")).toHaveLength(1);
    await t.engine.getSuggestion({ focusOverride: QUESTION, force: true });
    await t.engine.getSuggestion({ focusOverride: QUESTION, category: "system-design" });
    await t.engine.getSuggestion({ focusOverride: QUESTION, screenshots: ["data:image/jpeg;base64,AAAA"] });
    expect(t.answers().map((c) => c.body.category ?? null)).toEqual([null, null, "system-design", null]);
  });
});

describe("the request", () => {
  it("is bounded: transcript 8000 and focus 6000 characters, 12 and 60 pairs, 10 screenshots", async () => {
    const t = setup();
    const long = "we talked about the weather and lunch and the commute ".repeat(4);
    for (let i = 0; i < 2000; i++) t.say(i % 2 ? "user" : "interviewer", `${i} ${long}`, T0 - 100_000 + i);
    t.store.getState().setInterimTranscript("interviewer", "and one more thing");
    t.store.getState().updateConfig({
      resume: "Jane Doe\nSkills\nGo, Kafka",
      company: "Acme",
      jobRole: "SRE",
      jobDescription: "Run things",
      customPrompt: "old",
      customInstructions: "",
      projectContext: "ctx",
      preferredLanguage: "de",
      interviewType: "mixed",
    });
    const pairs = Array.from({ length: 70 }, (_, i) => ({ q: `q${i}`, a: `a${i}` }));
    const shots = Array.from({ length: 12 }, (_, i) => `data:image/jpeg;base64,${i}`);
    void t.engine.getSuggestion({
      focusOverride: `  ${"x".repeat(6500)} why?  `,
      sessionHistory: pairs,
      qaHistory: pairs,
      pinnedQuestions: ["Pinned 1: a"],
      screenshots: shots,
      category: "behavioral",
    });
    await settle();
    const body = t.answers()[0].body;
    expect((body.recentTranscript as string).length).toBeLessThanOrEqual(8000 + "\n[interviewer]: and one more thing".length);
    expect((body.recentTranscript as string).endsWith("\n[interviewer]: and one more thing")).toBe(true);
    expect(body.focusQuestion).toHaveLength(6000);
    expect((body.focusQuestion as string).endsWith("why?")).toBe(true);
    expect(body.qaHistory).toEqual(pairs.slice(-12));
    expect(body.sessionHistory).toEqual(pairs.slice(-60));
    expect(body.screenshots).toEqual(shots.slice(-10));
    expect(body).toMatchObject({
      answerModel: "grok",
      company: "Acme",
      role: "SRE",
      jd: "Run things",
      resume: "Jane Doe\nSkills\nGo, Kafka",
      parsedResume: { basics: { name: "Jane Doe" }, skills: ["Go", "Kafka"] },
      customPrompt: "old",
      projectContext: "ctx",
      coachingStyle: "balanced",
      pinnedQuestions: ["Pinned 1: a"],
      interviewType: "mixed",
      preferredLanguage: "de",
      extraContext: "",
      category: "behavioral",
    });
  });

  it.each([
    // session model, configured model, theme model, sent
    ["grok", "gemini", "", "grok"],
    ["", " gemini ", "", "gemini"],
    ["", "", "gemini", "gemini"],
    ["claude", "grok", "", "gpt-4"],
    ["", "", "", "gpt-4"],
  ])("models: session %j, config %j, theme %j → %j", async (session, config, theme, sent) => {
    const t = setup({ theme });
    t.store.setState((s) => ({
      session: { ...s.session, aiModel: session },
      config: { ...s.config, aiModel: config },
    }));
    void t.engine.getSuggestion({ focusOverride: QUESTION });
    await settle();
    expect(t.answers()[0].body.answerModel).toBe(sent);
  });

  it("an empty or blank resume sends no parsed resume; with no question the fixed focus is asked", async () => {
    const t = setup();
    t.store.getState().updateConfig({ resume: "   " });
    void t.engine.getSuggestion();
    await settle();
    expect(t.answers()[0].body).toMatchObject({ resume: "", parsedResume: null, focusQuestion: NO_QUESTION_FOCUS });
  });
});

type Plan = (call: FakeCall) => void;
const status =
  (code: number): Plan =>
  (call) =>
    call.respond({ status: code, headers: { "content-type": "application/json" } });
const networkFailure: Plan = (call) => call.reject();
const silence: Plan = () => undefined;
const breaksAfter =
  (text: string): Plan =>
  (call) => {
    call.respond();
    call.stream.push(text);
    // After the text was read: an error drops whatever is still queued.
    setTimeout(() => call.stream.fail(), 0);
  };
const empty = streamText([]);
const good = streamText(["Fine answer."]);

describe("failures", () => {
  it.each<[string, Plan[], string, string]>([
    ["500 then the fallback works", [status(500), good], "Fine answer.", "done"],
    ["a network failure then the fallback works", [networkFailure, good], "Fine answer.", "done"],
    ["a broken stream then the fallback works", [breaksAfter("half of"), good], "Fine answer.", "done"],
    ["500 twice", [status(500), status(500)], ANSWER_FAILURE_TEXT, "failed"],
    ["401 twice", [status(401), status(401)], ANSWER_FAILURE_TEXT, "failed"],
    ["the fallback breaks after some text", [status(500), breaksAfter("Partial answer")], "Partial answer", "partial"],
    ["a stream that never starts, twice", [silence, silence], ANSWER_FAILURE_TEXT, "failed"],
    ["a stream that ends without text", [empty], EMPTY_ANSWER_TEXT, "failed"],
  ])("%s", async (_, plans, result, phase) => {
    const t = setup();
    for (const plan of plans) t.service.next(plan);
    const answer = t.engine.getSuggestion({ focusOverride: QUESTION });
    await vi.advanceTimersByTimeAsync(12_000);
    expect(await answer).toBe(result);
    expect(t.shown()).toBe(result);
    expect(t.engine.getState()).toEqual({ busy: false, phase, stillWorking: false });
    expect(t.answers().map((c) => c.body.answerModel)).toEqual(["grok", "gpt-4o-mini"].slice(0, plans.length));
    expect(t.service.open()).toHaveLength(0);
    if (plans.length === 2) {
      expect(t.logged("answer.quality_fallback_retry")[0]).toMatchObject({ fromModel: "grok", toModel: "gpt-4o-mini" });
    }
    if (phase !== "done") {
      // A failure is never remembered as the answer to this question.
      t.service.setDefault(good);
      await t.engine.getSuggestion({ focusOverride: QUESTION });
      expect(t.answers()).toHaveLength(plans.length + 1);
    }
  });

  it("an unexpected error inside ends as a failed answer, not as a rejection", async () => {
    const t = setup();
    t.store.setState((s) => ({ config: { ...s.config, resume: null as unknown as string } }));
    expect(await t.engine.getSuggestion({ focusOverride: QUESTION })).toBe(ANSWER_FAILURE_TEXT);
    expect(t.engine.getState()).toEqual({ busy: false, phase: "failed", stillWorking: false });
    expect(t.logged("answer.error")).toHaveLength(1);
  });

  it("without a token nothing is sent and the fixed text is shown", async () => {
    const t = setup({ token: "" });
    expect(await t.engine.getSuggestion({ focusOverride: QUESTION })).toBe(ANSWER_FAILURE_TEXT);
    expect(t.service.calls).toHaveLength(0);
    expect(t.logged("answer.error")[0]).toMatchObject({ message: SIGN_IN_AGAIN_MESSAGE });
  });

  it("closing the screen cancels the stream and stops writing", async () => {
    const t = setup();
    const answer = t.engine.getSuggestion({ focusOverride: QUESTION });
    await settle();
    const [call] = t.answers();
    call.respond();
    call.stream.push("Some");
    await settle();
    call.stream.push(" more");
    t.engine.close();
    await vi.advanceTimersByTimeAsync(100);
    await answer;
    expect(call.signal.aborted).toBe(true);
    expect(t.writes).toEqual(["Some"]);
    expect(t.answers()).toHaveLength(1);
    expect(t.engine.getState().busy).toBe(false);
    expect(await t.engine.getSuggestion({ focusOverride: QUESTION })).toBeUndefined();
    t.engine.open();
    t.service.next(good);
    expect(await t.engine.getSuggestion({ focusOverride: QUESTION })).toBe("Fine answer.");
  });
});

describe("taking over a prefetch", () => {
  async function prefetched(t: ReturnType<typeof setup>, text: string, end: boolean, screenshots?: string[]) {
    t.engine.primePrefetch(QUESTION, screenshots ? { screenshots } : {});
    await settle();
    const call = t.service.calls[t.service.calls.length - 1];
    call.respond({ headers: { "x-movra-ai-mode": "coding" } });
    if (text) call.stream.push(text);
    if (end) call.stream.end();
    await settle();
    return call;
  }

  it("a finished prefetch is on screen in the same task as the request, and no request is sent", async () => {
    const t = setup();
    await prefetched(t, "Prefetched answer.", true);
    const similar = "How would you design a rate limiter for the API";
    const answer = t.engine.getSuggestion({ focusOverride: similar });
    // No waiting: the text is there before anything asynchronous happens.
    expect(t.shown()).toBe("Prefetched answer.");
    expect(await answer).toBe("Prefetched answer.");
    expect(t.answers()).toHaveLength(0);
    expect(t.prefetch.entries()).toEqual([]);
    expect(t.store.getState().session.currentSuggestionMode).toBeUndefined();
    expect(t.logged("answer.complete")[0]).toMatchObject({ source: "prefetch", chars: 18 });
    // It counts as the answer to this question.
    expect(await t.engine.getSuggestion({ focusOverride: similar })).toBe("Prefetched answer.");
    expect(t.answers()).toHaveLength(0);
  });

  it("a running prefetch is shown at once and followed to its end", async () => {
    const t = setup();
    const call = await prefetched(t, "Start", false);
    const answer = t.engine.getSuggestion({ focusOverride: QUESTION });
    expect(t.shown()).toBe("Start");
    call.stream.push(" and the rest.");
    await vi.advanceTimersByTimeAsync(28 + 32);
    expect(t.shown()).toBe("Start and the rest.");
    call.stream.end();
    await vi.advanceTimersByTimeAsync(28);
    expect(await answer).toBe("Start and the rest.");
    expect(t.answers()).toHaveLength(0);
  });

  it("a prefetch without text after 1200 ms is cancelled and the answer is requested", async () => {
    const t = setup();
    const call = await prefetched(t, "", false);
    t.service.next(good);
    const answer = t.engine.getSuggestion({ focusOverride: QUESTION });
    await vi.advanceTimersByTimeAsync(1199);
    expect(t.answers()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(41);
    expect(await answer).toBe("Fine answer.");
    expect(call.signal.aborted).toBe(true);
    expect(t.logged("answer.prefetch_stalled_skip")).toHaveLength(1);
  });

  it.each([
    ["a category", { category: "behavioral" }, undefined, false],
    ["other screenshots", { screenshots: ["data:image/jpeg;base64,BBBB"] }, undefined, false],
    ["no screenshots where the prefetch had one", {}, ["data:image/jpeg;base64,AAAA"], false],
    // Made for the question answered last (the same words asked again are a new question).
    ["an answer asked since the prefetch started", {}, undefined, true],
    // Made for the first words of the question asked.
    ["a question that the prefetch's is only the start of", { focusOverride: `${QUESTION} with per-user quotas` }, undefined, false],
    // Made for a guess at the words before their final.
    [
      "a question worded otherwise in more than a word",
      { focusOverride: "how would you design a great limit her for and api" },
      undefined,
      false,
    ],
  ])("with %s the prefetch is not taken over", async (_, options, prefetchShots, answeredSince) => {
    const t = setup();
    await prefetched(t, "Prefetched.", true, prefetchShots);
    if (answeredSince) {
      await vi.advanceTimersByTimeAsync(5);
      t.store.getState().markQuestionAnswered();
      await vi.advanceTimersByTimeAsync(5);
    }
    t.service.next(good);
    expect(await t.engine.getSuggestion({ focusOverride: QUESTION, ...options })).toBe("Fine answer.");
  });

  it("a prefetch that breaks while followed keeps what was shown, as a partial answer", async () => {
    const t = setup();
    const call = await prefetched(t, "Half an", false);
    const answer = t.engine.getSuggestion({ focusOverride: QUESTION });
    expect(t.shown()).toBe("Half an");
    call.stream.fail();
    await vi.advanceTimersByTimeAsync(100);
    expect(await answer).toBe("Half an");
    expect(t.engine.getState().phase).toBe("partial");
    expect(t.writes).toEqual(["Half an"]);
    expect(t.answers()).toHaveLength(0);
    expect(t.logged("answer.prefetch_broken_partial")).toHaveLength(1);
  });
});

describe("a slow answer", () => {
  it("says it is still working after 10 s without bytes, and is given up 60 s after its last bytes", async () => {
    const t = setup({ streamIdleMs: STREAM_IDLE_LIMIT_MS });
    let call: FakeCall | undefined;
    t.service.next((c) => {
      call = c;
      c.respond();
    });
    t.service.next(good);
    const answer = t.engine.getSuggestion({ focusOverride: QUESTION });
    await vi.advanceTimersByTimeAsync(9_999);
    expect(t.engine.getState().stillWorking).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.engine.getState().stillWorking).toBe(true);
    call!.stream.push("Thinking hard");
    await vi.advanceTimersByTimeAsync(50);
    expect(t.engine.getState()).toMatchObject({ stillWorking: false, phase: "streaming" });
    // 59 s of silence after the last bytes is not a stall; 60 s is.
    await vi.advanceTimersByTimeAsync(59_000);
    expect(t.answers()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(await answer).toBe("Fine answer.");
    expect(t.answers()).toHaveLength(2);
    expect(t.engine.getState().stillWorking).toBe(false);
  });
});

describe("priming and warm-up", () => {
  it("primes with the answer request's fields, without extra context or category", async () => {
    const t = setup();
    t.engine.primePrefetch("too short?");
    t.engine.primePrefetch(`  ${QUESTION}  `, { qaHistory: [{ q: "q", a: "a" }], pinnedQuestions: ["Pinned 1: x"] });
    await settle();
    expect(t.service.calls).toHaveLength(1);
    const body = t.service.calls[0].body;
    expect(t.service.calls[0].url).toBe("https://svc/api/ai/prefetch");
    expect(body).toMatchObject({
      focusQuestion: QUESTION,
      answerModel: "grok",
      qaHistory: [{ q: "q", a: "a" }],
      pinnedQuestions: ["Pinned 1: x"],
    });
    expect(body).not.toHaveProperty("extraContext");
    expect(body).not.toHaveProperty("category");
    expect(body).not.toHaveProperty("screenshots");
    expect(t.logged("prefetch.started")[0]).toMatchObject({ focusLen: QUESTION.length, status: "streaming" });
  });

  it("warm-up sends the context and logs the service's answer; without a token it does nothing", async () => {
    const t = setup();
    t.store.getState().updateConfig({ company: "Acme", resume: "Jane Doe" });
    t.service.next((call) => call.respond({ body: "none" }));
    await t.engine.warmupSession();
    const [call] = t.service.calls;
    expect(call.url).toBe("https://svc/api/ai/warmup");
    expect(call.body).toMatchObject({
      company: "Acme",
      resume: "Jane Doe",
      parsedResume: { basics: { name: "Jane Doe" } },
    });
    expect(t.logged("warmup.complete")[0]).toMatchObject({ ok: false });
    t.service.next((call) => call.reject());
    await t.engine.warmupSession();
    expect(t.logged("warmup.error")).toHaveLength(1);
    const none = setup({ token: "" });
    await none.engine.warmupSession();
    expect(none.service.calls).toHaveLength(0);
  });
});
