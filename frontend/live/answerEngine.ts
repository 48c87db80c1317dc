// The answer engine of one live screen: asks the service for an answer to the current
// question and streams it onto the screen, takes over a prefetched answer when one is
// already running, retries once with the fallback model, and reports failures in fixed
// words. Plain code over injected parts; `useAIAssistant` binds it to React.

import {
  answerRequestFrom,
  assembleRequest,
  contextFields,
  LIVE_ANSWER_FALLBACK_MODEL_ID,
  prefetchRequestFrom,
  type AnswerRequest,
  type QaPair,
} from "./answerRequest";
import { createAnswerDisplay, readTextStream, STREAM_IDLE_LIMIT_MS, STREAM_QUIET_MS, watchStall, type Timers } from "./answerStream";
import { normalizeFocusFingerprint } from "./focus";
import type { InterviewStore } from "./interviewStore";
import { screenshotPrefetchScope, type PrefetchEntry, type PrefetchStore } from "./prefetch";
import type { ParsedResumeCache } from "./resume";

export const ANSWER_FAILURE_TEXT = "Unable to generate an answer right now. Please try again.";
export const EMPTY_ANSWER_TEXT = "No answer generated. Try again.";
export const SIGN_IN_AGAIN_MESSAGE = "Please sign in again to use live answers.";
export const STREAM_OPEN_FAILED_MESSAGE = "Answer stream failed to open.";

export const TAKEOVER_SIMILARITY = 0.78;
export const TAKEOVER_MAX_AGE_MS = 240_000;
export const TAKEOVER_WAIT_MS = 1200;
export const TAKEOVER_WAIT_POLL_MS = 40;
export const TAKEOVER_FOLLOW_MS = 28;

export const ANSWER_PATH = "/api/ai/answer";
export const WARMUP_PATH = "/api/ai/warmup";

export interface AnswerOptions {
  focusOverride?: string;
  screenshots?: string[];
  sessionHistory?: QaPair[];
  qaHistory?: QaPair[];
  pinnedQuestions?: string[];
  category?: string;
  force?: boolean;
  extraContext?: string;
  /** When the user asked (ms epoch): the answer checkpoint. Now by default. */
  askedAt?: number;
}

export interface PrimeOptions {
  sessionHistory?: QaPair[];
  qaHistory?: QaPair[];
  pinnedQuestions?: string[];
  screenshots?: string[];
}

/**
 * Where the current answer stands: "waiting" for its first words, "streaming", then
 * "done" (complete), "partial" (the stream broke after some text, which stays on screen)
 * or "failed" (a fixed failure text is shown).
 */
export type AnswerPhase = "idle" | "waiting" | "streaming" | "done" | "partial" | "failed";

export interface AnswerEngineState {
  busy: boolean;
  phase: AnswerPhase;
  /** The answer's stream has sent nothing for 10 s and is still waited for. */
  stillWorking: boolean;
}

export interface AnswerEngineDeps {
  store: { getState(): InterviewStore };
  prefetch: PrefetchStore;
  fetch: typeof fetch;
  getToken: () => Promise<string>;
  apiUrl: (path: string) => string;
  /** The default answer model of the theme settings. */
  themeModel: () => string;
  resumes: ParsedResumeCache;
  timers: Timers;
  /** Wall clock in ms. */
  now: () => number;
  tracer: { startTurn(id?: string): string; record(event: string, extra?: unknown): void };
  flow: (phase: string, fields?: Record<string, unknown>) => void;
  newFlowId: () => string;
  streamIdleMs?: number;
}

export interface AnswerEngine {
  getSuggestion(options?: AnswerOptions): Promise<string | undefined>;
  primePrefetch(focus: string, options?: PrimeOptions): void;
  warmupSession(): Promise<void>;
  getState(): AnswerEngineState;
  subscribe(listener: () => void): () => void;
  /** Cancels what runs and stops writing to the screen (the screen went away). */
  close(): void;
  /** Usable again after `close` (a screen mounted anew). */
  open(): void;
}

interface ServiceHeaders {
  flowRequestId?: string;
  mode?: string;
  model?: string;
  provider?: string;
  serverAuthMs?: number;
  serverContextMs?: number;
  serverPrepMs?: number;
}

function serviceHeaders(h: Headers): ServiceHeaders {
  const text = (name: string) => h.get(name)?.trim() || undefined;
  const ms = (name: string) => {
    const v = Number(h.get(name));
    return h.has(name) && Number.isFinite(v) ? v : undefined;
  };
  return {
    flowRequestId: text("x-movra-flow-request-id"),
    mode: text("x-movra-ai-mode"),
    model: text("x-movra-ai-model"),
    provider: text("x-movra-ai-provider"),
    serverAuthMs: ms("x-movra-ai-auth-ms"),
    serverContextMs: ms("x-movra-ai-context-ms"),
    serverPrepMs: ms("x-movra-ai-prep-ms"),
  };
}

type Attempt = { ok: true; text: string; headers: ServiceHeaders } | { ok: false; message: string };

/** One answer in progress. */
interface Turn {
  clientFlowId: string;
  startedAt: number;
  firstTextAt?: number;
  controller?: AbortController;
}

export function createAnswerEngine(deps: AnswerEngineDeps): AnswerEngine {
  const idleMs = deps.streamIdleMs ?? STREAM_IDLE_LIMIT_MS;
  let state: AnswerEngineState = { busy: false, phase: "idle", stillWorking: false };
  const listeners = new Set<() => void>();
  let closed = false;
  let current: Turn | null = null;
  let warmup: AbortController | null = null;
  // The same-focus memory: as long as this engine lives.
  let lastFingerprint = "";
  let lastAnswer = "";

  const setState = (patch: Partial<AnswerEngineState>) => {
    state = { ...state, ...patch };
    for (const l of listeners) l();
  };
  const store = () => deps.store.getState();
  const display = createAnswerDisplay((text) => {
    if (!closed) store().setCurrentSuggestion(text);
  }, deps.timers);
  const sleep = (ms: number) => new Promise<void>((resolve) => deps.timers.setTimeout(resolve, ms));
  const since = (t: number) => deps.now() - t;

  const firstText = (turn: Turn) => {
    if (turn.firstTextAt !== undefined) return;
    turn.firstTextAt = deps.now();
    deps.tracer.record("ai-answer-first-token");
  };

  async function stream(request: AnswerRequest, token: string, turn: Turn): Promise<Attempt> {
    const controller = new AbortController();
    turn.controller = controller;
    const watch = watchStall(controller, idleMs, deps.timers, {
      ms: STREAM_QUIET_MS,
      changed: (stillWorking) => setState({ stillWorking }),
    });
    const openStart = deps.now();
    let response: Response;
    try {
      response = await deps.fetch(deps.apiUrl(ANSWER_PATH), {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify(request),
        signal: controller.signal,
      });
    } catch {
      watch.stop();
      deps.flow("answer.fetch_failed", {
        clientFlowId: turn.clientFlowId,
        tier: "quality",
        fetchOpenMs: since(openStart),
      });
      return { ok: false, message: STREAM_OPEN_FAILED_MESSAGE };
    }
    const fetchOpenMs = since(openStart);
    if (!response.ok || !response.body) {
      watch.stop();
      void response.body?.cancel().catch(() => undefined);
      deps.flow("answer.fetch_failed", {
        clientFlowId: turn.clientFlowId,
        tier: "quality",
        fetchOpenMs,
        status: response.status,
      });
      return { ok: false, message: STREAM_OPEN_FAILED_MESSAGE };
    }
    const headers = serviceHeaders(response.headers);
    deps.flow("answer.fetch_stream_open", {
      clientFlowId: turn.clientFlowId,
      flowRequestId: headers.flowRequestId,
      tier: "quality",
      fetchOpenMs,
      serverAuthMs: headers.serverAuthMs,
      serverContextMs: headers.serverContextMs,
      serverPrepMs: headers.serverPrepMs,
      mode: headers.mode,
      model: headers.model,
      provider: headers.provider,
    });
    watch.progress();
    const readStart = deps.now();
    let received = "";
    try {
      await readTextStream(
        response.body,
        (piece) => {
          const first = received === "";
          received += piece;
          if (!first) return display.set(received);
          if (!closed) store().setCurrentSuggestionMode(headers.mode);
          firstText(turn);
          deps.flow("answer.first_chunk", {
            clientFlowId: turn.clientFlowId,
            flowRequestId: headers.flowRequestId,
            tier: "quality",
            msSinceFetchOpen: since(openStart) - fetchOpenMs,
            msSinceReadStart: since(readStart),
            msSinceInvoke: since(turn.startedAt),
          });
          // The first words are what the user waits for: on screen at once, the rest coalesced.
          setState({ phase: "streaming" });
          display.now(received);
        },
        watch.progress,
      );
    } catch (error) {
      const why = watch.stalled ? "no data" : error instanceof Error ? error.message : String(error);
      return { ok: false, message: `Answer stream broke: ${why}` };
    } finally {
      watch.stop();
    }
    display.set(received);
    return { ok: true, text: received, headers };
  }

  /** Shows a failure: text already received stays, else the fixed failure text. */
  function fail(turn: Turn, message: string): string {
    turn.controller?.abort();
    deps.flow("answer.error", { clientFlowId: turn.clientFlowId, message, msSinceInvoke: since(turn.startedAt) });
    const partial = display.shown;
    if (partial.trim()) {
      display.now(partial);
      setState({ phase: "partial" });
      return partial;
    }
    display.now(ANSWER_FAILURE_TEXT);
    setState({ phase: "failed" });
    return ANSWER_FAILURE_TEXT;
  }

  /**
   * Shows a running or finished prefetch for this question, following it until it ends.
   * Runs without waiting up to the first text it can show, so a prefetch that already has
   * text is on screen in the same frame as the request.
   */
  async function takeOver(focus: string, scope: string, askedSince: number, turn: Turn): Promise<string | null> {
    const { prefetch } = deps;
    // A prefetch started before the previous answer was made for an earlier question, however alike.
    const entry = prefetch.lookupPrefetch(focus, {
      scope,
      statuses: ["streaming", "done"],
      minSimilarity: TAKEOVER_SIMILARITY,
      maxAgeMs: TAKEOVER_MAX_AGE_MS,
      ...(askedSince > 0 ? { startedAfter: askedSince } : {}),
      // One made for the start of this question (the words heard so far when it was primed)
      // answers another question.
      wholeQuestion: true,
    });
    if (!entry) return null;
    const askedAt = deps.now();
    const ids = { clientFlowId: turn.clientFlowId, prefetchKey: entry.key };
    if (entry.status === "streaming" && !entry.text) {
      while (entry.status === "streaming" && !entry.text && since(askedAt) < TAKEOVER_WAIT_MS && !closed) {
        await sleep(TAKEOVER_WAIT_POLL_MS);
      }
      if (!entry.text) {
        deps.flow("answer.prefetch_stalled_skip", { ...ids, waitedMs: since(askedAt), prefetchStatus: entry.status });
        prefetch.clearPrefetch(entry.key);
        return null;
      }
    }
    deps.flow("answer.prefetch_hit", {
      ...ids,
      prefetchStatus: entry.status,
      bufferedChars: entry.text.length,
      ageMs: deps.now() - entry.startedAt,
    });
    store().setCurrentSuggestionMode(undefined);
    if (entry.text) {
      firstText(turn);
      setState({ phase: "streaming" });
      display.now(entry.text);
    }
    const followFrom = deps.now();
    while (!closed && prefetch.has(entry)) {
      if (entry.text !== display.shown) {
        firstText(turn);
        setState({ phase: "streaming" });
        display.set(entry.text);
      }
      if (entry.status !== "streaming") break;
      await sleep(TAKEOVER_FOLLOW_MS);
    }
    return finishTakeOver(entry, turn, followFrom - askedAt);
  }

  function finishTakeOver(entry: PrefetchEntry, turn: Turn, bufferedMs: number): string | null {
    const { prefetch } = deps;
    const text = display.shown;
    const ids = { clientFlowId: turn.clientFlowId, prefetchKey: entry.key, prefetchStatus: entry.status };
    if (closed) return text;
    const removed = !prefetch.has(entry);
    prefetch.clearPrefetch(entry.key);
    if (!text.trim()) {
      deps.flow("answer.prefetch_empty_fallback", ids);
      return null;
    }
    if (entry.status === "error" && !removed) {
      // The prefetch broke part way: what the user has been reading stays, as a partial
      // answer (the screen offers to answer again) rather than vanishing for a new one.
      deps.flow("answer.prefetch_broken_partial", { ...ids, bufferedChars: text.length });
      display.now(text);
      setState({ phase: "partial" });
      return text;
    }
    deps.tracer.record("ai-answer-done");
    const totalClientMs = since(turn.startedAt);
    const ttft = turn.firstTextAt !== undefined ? turn.firstTextAt - turn.startedAt : undefined;
    deps.flow("answer.complete", {
      clientFlowId: turn.clientFlowId,
      totalClientMs,
      clientTtftMs: ttft,
      clientStreamMs: ttft !== undefined ? totalClientMs - ttft : undefined,
      chars: text.length,
      source: "prefetch",
      prefetchBufferedAtClickMs: bufferedMs,
    });
    display.now(text);
    // Cut off by a clear while it streamed: what came is shown, but it is not a whole answer.
    setState({ phase: entry.status === "done" ? "done" : "partial" });
    return text;
  }

  async function answer(options: AnswerOptions): Promise<string> {
    const turn: Turn = { clientFlowId: deps.newFlowId(), startedAt: deps.now() };
    current = turn;
    deps.tracer.startTurn();
    deps.tracer.record("ai-answer-requested");
    const { session, config, markQuestionAnswered } = store();
    const base = assembleRequest({
      session,
      config,
      themeModel: deps.themeModel(),
      resumes: deps.resumes,
      focusOverride: options.focusOverride,
      screenshots: options.screenshots,
      sessionHistory: options.sessionHistory,
      qaHistory: options.qaHistory,
      pinnedQuestions: options.pinnedQuestions,
    });
    const focus = base.focusQuestion;
    const fingerprint = normalizeFocusFingerprint(focus);
    const repeatable = !options.force && base.screenshots.length === 0 && !options.category;
    if (repeatable && fingerprint !== "" && fingerprint === lastFingerprint && lastAnswer !== "") {
      deps.flow("answer.skipped_same_focus", { clientFlowId: turn.clientFlowId, focusLen: focus.length });
      display.now(lastAnswer);
      setState({ phase: "done" });
      return lastAnswer;
    }
    const askedSince = session.lastAnswerTimestamp || 0;
    markQuestionAnswered(options.askedAt);
    const request = answerRequestFrom(base, options.extraContext, options.category);
    deps.flow("answer.invoke", {
      clientFlowId: turn.clientFlowId,
      sessionId: session.id,
      focusOverride: Boolean(options.focusOverride?.trim()),
      focusLen: focus.length,
      transcriptEntries: session.transcript.length,
      qaPairsClient: request.qaHistory.length,
      sessionPairsClient: request.sessionHistory.length,
      pinned: request.pinnedQuestions.length,
      screenshots: request.screenshots.length,
      answerModel: request.answerModel,
    });
    display.now("");

    if (!options.category) {
      const taken = await takeOver(focus, screenshotPrefetchScope(request.screenshots), askedSince, turn);
      if (taken !== null) {
        if (!closed && state.phase === "done") {
          lastFingerprint = fingerprint;
          lastAnswer = taken.trim();
        }
        return taken.trim();
      }
    }
    if (closed) return display.shown;

    const tokenStart = deps.now();
    const token = await deps.getToken().catch(() => "");
    deps.flow("answer.client_auth_token", {
      clientFlowId: turn.clientFlowId,
      ms: since(tokenStart),
      hasToken: !!token,
    });
    if (closed) return display.shown;
    if (!token) return fail(turn, SIGN_IN_AGAIN_MESSAGE);

    let result = await stream(request, token, turn);
    if (!result.ok && !closed && request.answerModel !== LIVE_ANSWER_FALLBACK_MODEL_ID) {
      deps.flow("answer.quality_fallback_retry", {
        clientFlowId: turn.clientFlowId,
        fromModel: request.answerModel,
        toModel: LIVE_ANSWER_FALLBACK_MODEL_ID,
        message: result.message,
      });
      setState({ phase: "waiting" });
      display.now("");
      result = await stream({ ...request, answerModel: LIVE_ANSWER_FALLBACK_MODEL_ID }, token, turn);
    }
    if (closed) return display.shown;
    if (!result.ok) return fail(turn, result.message);

    deps.tracer.record("ai-answer-done");
    const totalClientMs = since(turn.startedAt);
    const ttft = turn.firstTextAt !== undefined ? turn.firstTextAt - turn.startedAt : undefined;
    const h = result.headers;
    deps.flow("answer.complete", {
      clientFlowId: turn.clientFlowId,
      flowRequestId: h.flowRequestId,
      totalClientMs,
      clientTtftMs: ttft,
      clientStreamMs: ttft !== undefined ? totalClientMs - ttft : undefined,
      chars: result.text.length,
      mode: h.mode,
      serverAuthMs: h.serverAuthMs,
      serverContextMs: h.serverContextMs,
      serverPrepMs: h.serverPrepMs,
      model: h.model,
      provider: h.provider,
      source: "quality",
    });
    const text = result.text.trim();
    if (!text) {
      display.now(EMPTY_ANSWER_TEXT);
      setState({ phase: "failed" });
      return EMPTY_ANSWER_TEXT;
    }
    display.now(result.text);
    lastFingerprint = fingerprint;
    lastAnswer = text;
    setState({ phase: "done" });
    return text;
  }

  return {
    async getSuggestion(options = {}) {
      if (state.busy || closed) return undefined;
      setState({ busy: true, phase: "waiting" });
      try {
        return await answer(options);
      } catch (error) {
        // Nothing on the live path reaches the screen as an error: it ends like any failed answer.
        const turn = current ?? { clientFlowId: "", startedAt: deps.now() };
        return closed ? display.shown : fail(turn, error instanceof Error ? error.message : String(error));
      } finally {
        current = null;
        setState({
          busy: false,
          ...(state.phase === "waiting" || state.phase === "streaming" ? { phase: "idle" } : {}),
        });
      }
    },

    primePrefetch(focus, options = {}) {
      const question = (focus ?? "").trim();
      if (question.length < 12 || closed) return;
      try {
        const { session, config } = store();
        const base = assembleRequest({
          session,
          config,
          themeModel: deps.themeModel(),
          resumes: deps.resumes,
          focusOverride: question,
          screenshots: options.screenshots,
          sessionHistory: options.sessionHistory,
          qaHistory: options.qaHistory,
          pinnedQuestions: options.pinnedQuestions,
        });
        const entry = deps.prefetch.startPrefetch(prefetchRequestFrom(base));
        if (entry) deps.flow("prefetch.started", { prefetchKey: entry.key, focusLen: question.length, status: entry.status });
      } catch {
        // A prefetch is only ever a head start.
      }
    },

    async warmupSession() {
      const started = deps.now();
      try {
        const token = await deps.getToken().catch(() => "");
        if (!token || closed) return;
        const controller = new AbortController();
        warmup = controller;
        const response = await deps.fetch(deps.apiUrl(WARMUP_PATH), {
          method: "POST",
          headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
          body: JSON.stringify(contextFields(store().config, deps.resumes)),
          signal: controller.signal,
        });
        const body = (await response.json().catch(() => null)) as Record<string, unknown> | null;
        const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
        deps.flow("warmup.complete", {
          ok: body?.ok === true,
          warmMs: num(body?.warmMs),
          totalMs: num(body?.totalMs) ?? since(started),
          prefixLen: num(body?.prefixLen),
        });
      } catch (error) {
        deps.flow("warmup.error", { message: error instanceof Error ? error.message : String(error) });
      } finally {
        warmup = null;
      }
    },

    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    close() {
      closed = true;
      display.cancel();
      current?.controller?.abort();
      warmup?.abort();
    },
    open() {
      closed = false;
    },
  };
}
