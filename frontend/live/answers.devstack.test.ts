// The answer engine and the prefetch store against the local service stand-in: its composer
// streams uneven chunks that split multi-byte characters, and its counters show how many
// requests were sent and how many streams are still open.

import { createClient } from "@supabase/supabase-js";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { devstackUnavailable, startDevstack, type RunningDevstack } from "../tests/devstack/devstack";
import { until } from "../tests/until";
import { ANSWER_FAILURE_TEXT, createAnswerEngine, type AnswerEngine } from "./answerEngine";
import { browserTimers } from "./answerStream";
import { createInterviewStorage, createInterviewStore } from "./interviewStore";
import { createPrefetchStore, type PrefetchStore } from "./prefetch";
import { createParsedResumeCache } from "./resume";
import { TurnTracer } from "./turnTracer";

const unavailable = devstackUnavailable();
if (unavailable) console.warn(`devstack tests skipped: ${unavailable}`);

let ds: RunningDevstack;
let token = "";

interface Counts {
  requests: { answer: number; prefetch: number; warmup: number };
  openStreams: number;
}

const admin = async (path: string, method = "GET", body?: unknown) => {
  const res = await fetch(`${ds.origin}${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
};
const counts = (): Promise<Counts> => admin("/__devstack/answers");
const faults = (f: Record<string, unknown>) => admin("/__devstack/faults", "POST", f);

beforeAll(async () => {
  if (unavailable) return;
  ds = await startDevstack();
  const client = createClient(ds.origin, ds.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
  const { data, error } = await client.auth.signUp({
    email: `answers.${process.pid}.${Date.now()}@example.com`,
    password: "correct horse battery",
  });
  if (error || !data.session) throw new Error(`sign-up failed: ${error?.message}`);
  token = data.session.access_token;
}, 120_000);

afterAll(async () => {
  await ds?.stop();
});

const live: Array<{ engine: AnswerEngine; prefetch: PrefetchStore }> = [];
afterEach(async () => {
  for (const { engine, prefetch } of live.splice(0)) {
    engine.close();
    prefetch.clearAllPrefetches();
  }
  if (!unavailable) {
    await admin("/__devstack/faults", "DELETE");
    await until(counts, (c) => c.openStreams === 0, "streams of the test to close");
    await admin("/__devstack/answers", "DELETE");
  }
});

function setup({ streamIdleMs = 20_000, accessToken = () => token } = {}) {
  const getToken = async () => accessToken();
  const store = createInterviewStore(createInterviewStorage({ storage: () => undefined }), () => Date.now());
  const prefetch = createPrefetchStore({
    fetch: (input, init) => fetch(input, init),
    getToken,
    url: () => `${ds.origin}/api/ai/prefetch`,
    now: () => Date.now(),
    timers: browserTimers,
    streamIdleMs,
  });
  const flow = vi.fn();
  const engine = createAnswerEngine({
    store,
    prefetch,
    fetch: (input, init) => fetch(input, init),
    getToken,
    apiUrl: (path) => `${ds.origin}${path}`,
    themeModel: () => "",
    resumes: createParsedResumeCache(),
    timers: browserTimers,
    now: () => Date.now(),
    tracer: new TurnTracer(),
    flow,
    newFlowId: () => "flow-test",
    streamIdleMs,
  });
  live.push({ engine, prefetch });
  let writes = 0;
  store.subscribe((s, prev) => {
    if (s.session.currentSuggestion !== prev.session.currentSuggestion) writes++;
  });
  const logged = (phase: string) => flow.mock.calls.filter(([p]) => p === phase).map(([, f]) => f as Record<string, unknown>);
  return { store, prefetch, engine, logged, writes: () => writes };
}

const CODING = "How would you reverse a linked list in place?";
const GROWING = "how does a hash map handle collisions";

describe.skipIf(unavailable)("answers against devstack", () => {
  it("an answer streams in with the service headers; split characters arrive whole; writes are coalesced", async () => {
    const t = setup();
    t.store.getState().updateConfig({ resume: "Jane Doe\nExperience\nInitech — Engineer, 2019\n\nSkills\nGo, Kafka" });
    const started = Date.now();
    const text = (await t.engine.getSuggestion({ focusOverride: CODING }))!;
    const elapsed = Date.now() - started;
    expect(text).toMatch(/Local composer/);
    expect(text).toMatch(/```typescript\n[\s\S]*reverseList/);
    expect(text).toContain("Here’s a clean approach"); // a three-byte character the composer splits
    expect(text).toContain("✓");
    expect(text).not.toContain("\uFFFD");
    expect(text).toContain("resume provided");
    expect(t.store.getState().session).toMatchObject({ currentSuggestion: text, currentSuggestionMode: "coding" });
    expect(t.logged("answer.fetch_stream_open")[0]).toMatchObject({
      provider: "movra-devstack",
      mode: "coding",
      tier: "quality",
    });
    expect(t.logged("answer.fetch_stream_open")[0].flowRequestId).toMatch(/^flow_/);
    expect(t.logged("answer.complete")[0]).toMatchObject({ source: "quality", chars: text.length, mode: "coding" });
    // The first words at once, then at most one write per 32 ms, then the whole text.
    expect(t.writes()).toBeLessThanOrEqual(Math.ceil(elapsed / 32) + 2);
    expect((await counts()).requests).toEqual({ answer: 1, prefetch: 0, warmup: 0 });
  }, 30_000);

  it("a failing first model is retried once with the fallback model", async () => {
    await faults({ failFirstAnswerModel: true });
    const t = setup();
    const text = await t.engine.getSuggestion({ focusOverride: CODING });
    expect(text).toContain("requested model: gpt-4o-mini");
    expect(t.logged("answer.quality_fallback_retry")[0]).toMatchObject({ fromModel: "grok", toModel: "gpt-4o-mini" });
    expect((await counts()).requests.answer).toBe(2);
  }, 30_000);

  it.each<[string, Record<string, unknown>, () => string]>([
    ["500 on the first and the retried request", { failAllAnswerModels: true }, () => token],
    ["401 on the first and the retried request", {}, () => "not-a-valid-token"],
  ])(
    "%s shows the failure text",
    async (_, fault, accessToken) => {
      await faults(fault);
      const t = setup({ accessToken });
      expect(await t.engine.getSuggestion({ focusOverride: CODING })).toBe(ANSWER_FAILURE_TEXT);
      expect(t.engine.getState()).toEqual({ busy: false, phase: "failed", stillWorking: false });
      expect((await counts()).requests.answer).toBe(2);
    },
    30_000,
  );

  it("a stream that stops half way on both models keeps the text received, marked partial", async () => {
    await faults({ breakAnswerStream: true });
    const t = setup();
    const text = (await t.engine.getSuggestion({ focusOverride: CODING }))!;
    expect(text).toMatch(/^_Local composer/);
    expect(text).not.toContain("✓"); // the end never came
    expect(t.engine.getState().phase).toBe("partial");
    expect(t.logged("answer.error")).toHaveLength(1);
    expect((await counts()).openStreams).toBe(0);
  }, 30_000);

  it("a stream that never starts is given up, and nothing stays open at the service", async () => {
    await faults({ delayMs: 1500 });
    const t = setup({ streamIdleMs: 300 });
    expect(await t.engine.getSuggestion({ focusOverride: CODING })).toBe(ANSWER_FAILURE_TEXT);
    // The held requests reach the service after the client left: neither streams.
    const c = await until(counts, (v) => v.requests.answer === 2, "both held requests", 10_000);
    expect(c.openStreams).toBe(0);
  }, 30_000);

  it("prefetch: a grown sentence replaces the stream of its start, a related question replaces it, a take-over sends nothing", async () => {
    await faults({ answerChunkDelayMs: 40 });
    const t = setup();
    t.engine.primePrefetch(GROWING);
    t.engine.primePrefetch(`${GROWING} in java`);
    await until(counts, (c) => c.openStreams === 1, "the prefetch stream");
    expect((await counts()).requests.prefetch).toBe(1);
    expect(t.prefetch.entries().map((e) => e.question)).toEqual([`${GROWING} in java`]);

    t.engine.primePrefetch("how does a hash map handle resizing");
    const replaced = await until(counts, (c) => c.requests.prefetch === 2 && c.openStreams === 1, "the replacement");
    expect(replaced.openStreams).toBe(1);
    const [entry] = t.prefetch.entries();
    expect(entry.question).toBe("how does a hash map handle resizing");
    await until(
      () => entry.status,
      (s) => s === "done",
      "the prefetch to finish",
      20_000,
    );

    const text = await t.engine.getSuggestion({ focusOverride: "How does a hash map handle resizing?" });
    expect(text).toBe(entry.text.trim());
    expect(text).toContain("hash map handle resizing");
    expect((await counts()).requests).toEqual({ answer: 0, prefetch: 2, warmup: 0 });
    expect(t.logged("answer.prefetch_hit")[0]).toMatchObject({ prefetchStatus: "done" });
  }, 30_000);

  it("a take-over of a running prefetch follows it to the end with no second request", async () => {
    await faults({ answerChunkDelayMs: 25 });
    const t = setup();
    t.engine.primePrefetch(CODING);
    const [entry] = t.prefetch.entries();
    await until(
      () => entry.text.length,
      (n) => n > 0,
      "the first prefetched text",
    );
    const text = await t.engine.getSuggestion({ focusOverride: CODING });
    expect(entry.status).toBe("done");
    expect(text).toBe(entry.text.trim());
    expect(text).toContain("✓");
    expect((await counts()).requests).toMatchObject({ answer: 0, prefetch: 1 });
  }, 30_000);

  it("closing the screen and clearing prefetches leave no stream open at the service", async () => {
    await faults({ answerChunkDelayMs: 50 });
    const t = setup();
    t.engine.primePrefetch(GROWING);
    t.engine.primePrefetch("how would you design a url shortener");
    const answer = t.engine.getSuggestion({ focusOverride: "what is a closure in javascript", category: "coding" });
    await until(counts, (c) => c.openStreams === 3, "three streams");
    t.engine.close();
    t.prefetch.clearAllPrefetches();
    await answer;
    await until(counts, (c) => c.openStreams === 0, "every stream to close");
  }, 30_000);

  it("warm-up reaches the service with the session context", async () => {
    const t = setup();
    t.store.getState().updateConfig({ company: "Acme", resume: "Jane Doe" });
    await t.engine.warmupSession();
    expect(t.logged("warmup.complete")[0]).toMatchObject({ ok: true, warmMs: 1 });
    expect((await counts()).requests.warmup).toBe(1);
  }, 30_000);
});
