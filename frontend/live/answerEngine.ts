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
  type QaPair,
} from "./answerRequest";
import { createAnswerFetch } from "./answerFetch";
import { createAnswerDisplay } from "./answerStream";
import type { AnswerEngineDeps, AnswerEngineState, EngineContext, Turn } from "./answerTurn";
import { normalizeFocusFingerprint } from "./focus";
import { screenshotPrefetchScope } from "./prefetch";
import { createTakeOver } from "./prefetchTakeOver";

export { ANSWER_PATH, STREAM_OPEN_FAILED_MESSAGE } from "./answerFetch";
export type { AnswerEngineDeps, AnswerEngineState, AnswerPhase } from "./answerTurn";
export { TAKEOVER_FOLLOW_MS, TAKEOVER_MAX_AGE_MS, TAKEOVER_SIMILARITY, TAKEOVER_WAIT_MS, TAKEOVER_WAIT_POLL_MS } from "./prefetchTakeOver";

export const ANSWER_FAILURE_TEXT = "Unable to generate an answer right now. Please try again.";
export const EMPTY_ANSWER_TEXT = "No answer generated. Try again.";
export const SIGN_IN_AGAIN_MESSAGE = "Please sign in again to use live answers.";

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

export function createAnswerEngine(deps: AnswerEngineDeps): AnswerEngine {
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
  const ctx: EngineContext = {
    deps,
    display,
    setState,
    closed: () => closed,
    store,
    sleep,
    since,
    firstText,
  };
  const stream = createAnswerFetch(ctx);
  const takeOver = createTakeOver(ctx);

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
