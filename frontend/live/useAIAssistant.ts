// The answer engine bound to a live screen, and this window's prefetch store. The screen
// calls `useAIAssistant` once; the helpers it needs beside it are exported from here.

import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { getCachedAccessToken } from "../workspace/apiClient";
import { getApiUrl } from "../workspace/apiUrl";
import { createAnswerEngine, type AnswerEngine, type AnswerEngineDeps, type AnswerEngineState } from "./answerEngine";
import { browserTimers } from "./answerStream";
import { liveFlow, newFlowRequestId } from "./flowLog";
import { useInterviewStore } from "./interviewStore";
import { createPrefetchStore } from "./prefetch";
import { parsedResumeCache } from "./resume";
import { turnTracer } from "./turnTracer";

export const PREFETCH_PATH = "/api/ai/prefetch";
export const THEME_STORAGE_KEY = "movra-theme";

/** This window's prefetches: shared by its screens, emptied by `clearAllPrefetches`. */
export const prefetchStore = createPrefetchStore({
  fetch: (input, init) => fetch(input, init),
  getToken: getCachedAccessToken,
  url: () => getApiUrl(PREFETCH_PATH),
  now: Date.now,
  timers: browserTimers,
  warn: (...args) => console.warn(...args),
  finished: (entry) =>
    liveFlow("prefetch.finished", {
      prefetchKey: entry.key,
      status: entry.status,
      chars: entry.text.length,
      ms: (entry.finishedAt ?? entry.startedAt) - entry.startedAt,
    }),
});

export const startPrefetch = prefetchStore.startPrefetch;
export const lookupPrefetch = prefetchStore.lookupPrefetch;
export const clearPrefetch = prefetchStore.clearPrefetch;
export const clearAllPrefetches = prefetchStore.clearAllPrefetches;

/** The theme settings' answer model, read where the settings keep it. */
export function readThemeAnswerModel(storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): string {
  try {
    const saved = JSON.parse(storage?.getItem(THEME_STORAGE_KEY) ?? "null") as { state?: { aiModel?: unknown } } | null;
    return typeof saved?.state?.aiModel === "string" ? saved.state.aiModel : "";
  } catch {
    return "";
  }
}

export function defaultAnswerEngineDeps(): AnswerEngineDeps {
  return {
    store: useInterviewStore,
    prefetch: prefetchStore,
    fetch: (input, init) => fetch(input, init),
    getToken: getCachedAccessToken,
    apiUrl: getApiUrl,
    themeModel: () => readThemeAnswerModel(),
    resumes: parsedResumeCache,
    timers: browserTimers,
    now: Date.now,
    tracer: turnTracer,
    flow: liveFlow,
    newFlowId: newFlowRequestId,
  };
}

export interface AIAssistant extends AnswerEngineState {
  getSuggestion: AnswerEngine["getSuggestion"];
  primePrefetch: AnswerEngine["primePrefetch"];
  warmupSession: AnswerEngine["warmupSession"];
  getState: AnswerEngine["getState"];
}

/**
 * One answer engine for as long as the screen is mounted. Mounting asks for the access
 * token once, so that it is cached before the first answer; unmounting cancels the answer
 * in progress and every prefetch, so no stream outlives the screen.
 */
export function useAIAssistant(deps?: Partial<AnswerEngineDeps>): AIAssistant {
  const [bound] = useState(() => {
    const all = { ...defaultAnswerEngineDeps(), ...deps };
    return { engine: createAnswerEngine(all), deps: all };
  });
  const { engine } = bound;
  useEffect(() => {
    engine.open();
    void bound.deps.getToken().catch(() => undefined);
    return () => {
      engine.close();
      bound.deps.prefetch.clearAllPrefetches();
    };
  }, [bound, engine]);
  const state = useSyncExternalStore(engine.subscribe, engine.getState, engine.getState);
  // The same object until the state changes, so screens can list it in their effects.
  return useMemo(
    () => ({
      ...state,
      getSuggestion: engine.getSuggestion,
      primePrefetch: engine.primePrefetch,
      warmupSession: engine.warmupSession,
      getState: engine.getState,
    }),
    [engine, state],
  );
}

export {
  capClientFullSessionHistory,
  capClientQaHistoryForApi,
  LIVE_ANSWER_FALLBACK_MODEL_ID,
  liveInterviewSessionExtraContext,
  normalizeLiveAnswerUiModel,
  type QaPair,
} from "./answerRequest";
export { ANSWER_FAILURE_TEXT, EMPTY_ANSWER_TEXT, type AnswerOptions, type AnswerPhase, type PrimeOptions } from "./answerEngine";
export { capLiveScreenshots, screenshotPrefetchScope } from "./prefetch";
export { prefetchQuestionSimilarity } from "./similarity";
