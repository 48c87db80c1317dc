// What the user keeps and moves through beside the answer: screenshots attached to the
// next question, pinned questions, copying, clearing, the answered questions and scrolling.

import { answerScrollStep, navigateHistory, newestEntryId, type PinnedQuestion } from "../liveView";
import type { SessionContext } from "./context";

export const MAX_PINS = 5;
export const MAX_SCREENSHOTS = 10;

export function createAttachments(ctx: SessionContext, hooks: { cleared(): void }) {
  const { deps, get, set, interview, view, shared } = ctx;

  async function screenshot(): Promise<void> {
    if (get().capturing) return;
    set({ selectedId: null, capturing: true });
    try {
      const shot = await deps.window.captureScreenshot();
      if (shot && !shared.closed) set({ screenshots: [...get().screenshots, shot].slice(-MAX_SCREENSHOTS) });
    } finally {
      if (!shared.closed) set({ capturing: false });
    }
  }

  function shownAnswer(): string {
    const current = interview().session.currentSuggestion.trim();
    if (current) return current;
    const thread = get().thread;
    return (thread[thread.length - 1]?.answer ?? "").trim();
  }

  function pin(): void {
    const st = get();
    const question = (st.questionInProgress || view().liveQuestion || st.typed).trim();
    if (!question || st.pins.some((p) => p.question.toLowerCase() === question.toLowerCase())) return;
    const answerText = shownAnswer();
    const next: PinnedQuestion = {
      id: deps.newId(),
      question,
      ...(answerText ? { answer: answerText } : {}),
      screenshots: [...st.screenshots],
    };
    set({ pins: [...st.pins, next].slice(-MAX_PINS) });
  }

  async function copy(): Promise<void> {
    const st = get();
    let text: string;
    if (st.selectedId) {
      text = (st.answered.find((a) => a.id === st.selectedId)?.answer ?? "").trim();
    } else {
      text = [...st.thread.map((t) => t.answer.trim()), interview().session.currentSuggestion.trim()].filter(Boolean).join("\n\n—\n\n");
    }
    if (!text) return;
    try {
      await deps.copy(text);
    } catch {
      // The platform refused the clipboard: nothing to show.
    }
  }

  function clear(): void {
    if (get().selectedId) {
      set({ selectedId: null });
      return;
    }
    hooks.cleared();
    set({ seenEntryId: newestEntryId(interview().session.transcript), pendingAnswer: null, thread: [], questionInProgress: "" });
    interview().setCurrentSuggestion("");
    deps.prefetch.clearAllPrefetches();
  }

  function historyNav(direction: "prev" | "next"): void {
    const st = get();
    set({ selectedId: navigateHistory(st.answered, st.selectedId, direction) });
  }

  function scrollAnswer(direction: "up" | "down"): void {
    const el = deps.answerScroller();
    if (!el || el.scrollHeight - el.clientHeight <= 2) return;
    const step = answerScrollStep(el.clientHeight);
    const max = el.scrollHeight - el.clientHeight;
    const target = Math.min(max, Math.max(0, el.scrollTop + (direction === "up" ? -step : step)));
    el.scrollTo({ top: target, behavior: "instant" });
  }

  return { screenshot, pin, copy, clear, historyNav, scrollAnswer };
}
