// Taking over a prefetch: a running or finished speculative answer made for the question
// asked is shown at once and followed to its end instead of asking again.

import type { EngineContext, Turn } from "./answerTurn";
import type { PrefetchEntry } from "./prefetch";

/**
 * A word recognised differently still asks the same question; a guess at the words from
 * before their final ("a type are your" for "a cycle you") asks another one.
 */
export const TAKEOVER_SIMILARITY = 0.9;
export const TAKEOVER_MAX_AGE_MS = 240_000;
export const TAKEOVER_WAIT_MS = 1200;
export const TAKEOVER_WAIT_POLL_MS = 40;
export const TAKEOVER_FOLLOW_MS = 28;

export function createTakeOver(ctx: EngineContext) {
  const { deps, display, setState, closed, store, sleep, since, firstText } = ctx;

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
      while (entry.status === "streaming" && !entry.text && since(askedAt) < TAKEOVER_WAIT_MS && !closed()) {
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
    while (!closed() && prefetch.has(entry)) {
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
    if (closed()) return text;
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

  return takeOver;
}
