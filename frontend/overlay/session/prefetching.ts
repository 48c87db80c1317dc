// Prefetch scheduling: when the answer to the question being asked is prepared before the
// key is pressed (the rule is planAutoPrefetch's), and a typed question once typing stops.

import { formatPinnedQuestions } from "../liveView";
import { planAutoPrefetch, type PreparedQuestion } from "../autoPrefetch";
import { pairsOf, type SessionContext } from "./context";

export const TYPED_PREFETCH_DEBOUNCE_MS = 700;

export function createPrefetching(ctx: SessionContext) {
  const { deps, get, set, settings, view, cancel, shared } = ctx;
  let lastAutoPrefetch: PreparedQuestion | null = null;
  /** Prefetches started from the interviewer's interim words since their last final or the last answer. */
  let speculativePrefetches = 0;
  let autoPrefetchTimer: unknown = null;
  let typedPrefetchTimer: unknown = null;

  function prefetchOptions(withPins: boolean) {
    const st = get();
    const sessionHistory = pairsOf(st.answered);
    return {
      sessionHistory,
      qaHistory: deps.prefetch.capQaHistory(sessionHistory),
      ...(withPins ? { pinnedQuestions: formatPinnedQuestions(st.pins) } : {}),
      screenshots: deps.prefetch.capLiveScreenshots(st.screenshots),
    };
  }

  /** The live question changed (or what goes with it): maybe prepare its answer. */
  function evaluateAutoPrefetch(): void {
    cancel(autoPrefetchTimer);
    autoPrefetchTimer = null;
    // While a press waits for the interviewer's final the checkpoint has not moved yet: the
    // live question still holds the question being answered.
    if (settings().isPaused || get().answering || shared.settling) return;
    const live = view();
    const speaking = live.interviewerInterim !== "";
    if (!speaking) speculativePrefetches = 0;
    const question = live.liveQuestion.trim();
    const plan = planAutoPrefetch({
      question,
      speaking,
      now: deps.now(),
      last: lastAutoPrefetch,
      speculative: speculativePrefetches,
      similarity: deps.prefetch.prefetchQuestionSimilarity,
    });
    if (!plan) return;
    autoPrefetchTimer = deps.timers.setTimeout(() => {
      autoPrefetchTimer = null;
      if (shared.closed || settings().isPaused || get().answering || shared.settling) return;
      lastAutoPrefetch = { text: question, at: deps.now() };
      if (speaking) speculativePrefetches++;
      shared.engine.primePrefetch(question, prefetchOptions(true));
    }, plan.delayMs);
  }

  function setTyped(typed: string): void {
    set({ typed });
    cancel(typedPrefetchTimer);
    typedPrefetchTimer = null;
    const text = typed.trim();
    if (settings().isPaused || get().answering || text.length < 8) return;
    typedPrefetchTimer = deps.timers.setTimeout(() => {
      typedPrefetchTimer = null;
      if (shared.closed || settings().isPaused || get().answering) return;
      shared.engine.primePrefetch(text, prefetchOptions(false));
    }, TYPED_PREFETCH_DEBOUNCE_MS);
  }

  return {
    evaluateAutoPrefetch,
    setTyped,
    /** A question is being asked: a typed one is not prepared any more, and the next question has its own budget. */
    questionAsked(): void {
      speculativePrefetches = 0;
      cancel(typedPrefetchTimer);
      typedPrefetchTimer = null;
    },
    /** The screen was cleared: what was prepared is forgotten. */
    forget(): void {
      lastAutoPrefetch = null;
      speculativePrefetches = 0;
    },
    stop(): void {
      cancel(autoPrefetchTimer);
      cancel(typedPrefetchTimer);
      autoPrefetchTimer = typedPrefetchTimer = null;
    },
  };
}
