// Answering: a press (or a typed line, a category, a regenerate) becomes the question
// asked, waits for the interviewer's words still being recognised, and records the answer
// in the thread and the answered questions. An answer asked from interim words records
// their final as its question once it comes.

import {
  answerInterim,
  extractFocusQuestion,
  getInterviewerArcSince,
  joinArcWithInterim,
  normalizeFocusFingerprint,
} from "../../live/focus";
import type { AnswerCategory, SizeMode } from "../commands";
import { entriesAfter, formatPinnedQuestions, newestEntryId, type AnswerTurn } from "../liveView";
import type { OverlayAnswer } from "../sessionSave";
import { pairsOf, type QaPair, type SessionContext } from "./context";

export const ANSWER_THROTTLE_MS = 600;
export const DEFAULT_FOCUS = "General coaching";
/**
 * How long a press waits for the final of the interviewer's words still being recognised
 * (asked for at once), before it answers from the interim words.
 */
export const SETTLE_SPEECH_MS = 600;

/** What answering asks of the other parts. */
export interface AnsweringHooks {
  /** The size to leave the bar for. */
  lastSizeMode(): SizeMode;
  /** A question is being asked: what was being prepared for the next one starts over. */
  questionAsked(): void;
  /** An answer was added to the session. */
  answered(): void;
}

export function createAnswering(ctx: SessionContext, hooks: AnsweringHooks) {
  const { deps, get, set, interview, settings, view, shared } = ctx;
  let lastTriggerAt = -Infinity;
  let lastAnsweredFocus = "";
  /**
   * The newest answer asked while the interviewer's words were still interim: the question
   * it records is replaced by their final once it comes (`since` and `at` bound that speech).
   */
  let provisional: { id: string; since: number; at: number; focus: string; arc: string } | null = null;
  /** The question the answer being written records: its focus, or the final that replaced it. */
  let recordedQuestion = "";

  async function answer(options: { override?: string; category?: AnswerCategory; force?: boolean } = {}): Promise<void> {
    const { override, category, force = false } = options;
    const now = deps.now();
    if (!force) {
      if (now - lastTriggerAt < ANSWER_THROTTLE_MS) return;
      lastTriggerAt = now;
    }
    if (get().answering || shared.settling || settings().isPaused) return;
    set({ selectedId: null });

    // Words still being recognised are the question: their final is asked for at once, so
    // the answer is to what was said, not to a guess of it.
    const settle = !(override ?? "").trim() && !get().typed.trim() ? shared.speech.settle(SETTLE_SPEECH_MS) : null;
    if (settle) {
      shared.settling = true;
      const outcome = await settle.catch(() => "failed");
      shared.settling = false;
      deps.flow("ui.overlay_answer_settled", { outcome, waitedMs: deps.now() - now });
      if (shared.closed || get().answering || settings().isPaused) return;
    }

    const { session } = interview();
    const st = get();
    const live = view();
    const typed = st.typed.trim();
    const overrideText = (override ?? "").trim();
    const interim = answerInterim(session);
    const focus =
      [overrideText, typed, joinArcWithInterim(live.interviewerArc, interim), live.liveQuestion, live.recentText, lastAnsweredFocus].find(
        (t) => t.trim() !== "",
      ) ?? DEFAULT_FOCUS;

    // Nothing new since the answer on screen: keep it instead of asking again. An attached
    // screenshot is new: it waits to go with the next answer.
    if (
      !force &&
      !overrideText &&
      !typed &&
      !category &&
      !interim &&
      st.screenshots.length === 0 &&
      entriesAfter(session.transcript, st.seenEntryId).length === 0 &&
      st.thread.length > 0 &&
      normalizeFocusFingerprint(focus) === normalizeFocusFingerprint(lastAnsweredFocus)
    ) {
      deps.flow("ui.overlay_answer_kept_same_focus", { focusLength: focus.length });
      return;
    }

    const followUp = typed !== "" && !overrideText && (st.thread.length > 0 || session.currentSuggestion.trim() !== "");
    deps.flow("ui.overlay_get_answer", {
      hasOverride: overrideText !== "",
      force,
      followUpGuess: typed !== "" && !overrideText,
      focusLength: focus.length,
      transcriptLength: session.transcript.length,
      answeredCount: st.answered.length,
    });

    let screenshots = deps.prefetch.capLiveScreenshots(st.screenshots);
    if (followUp && screenshots.length === 0) {
      const newest = st.answered[st.answered.length - 1];
      screenshots = deps.prefetch.capLiveScreenshots(newest?.screenshots ?? []);
    }
    const extraPairs: QaPair[] = followUp ? st.thread.map((t) => ({ q: t.question, a: t.answer })) : [];
    const arc = live.interviewerArc;
    const fromInterim = !overrideText && !typed && interim !== "" && focus === joinArcWithInterim(arc, interim);

    if (settings().mode === "stealth") settings().setMode(hooks.lastSizeMode());

    shared.inProgressId = deps.newId();
    const inProgressId = shared.inProgressId;
    recordedQuestion = focus;
    provisional = fromInterim ? { id: inProgressId, since: session.lastAnswerTimestamp || 0, at: now, focus, arc } : null;
    set({
      thread: [],
      answering: true,
      questionInProgress: focus,
      typed: "",
      pendingAnswer: { question: focus, screenshots },
      seenEntryId: newestEntryId(session.transcript),
    });
    hooks.questionAsked();
    interview().setCurrentSuggestion("");
    deps.nextFrame(() => {
      const el = deps.answerScroller();
      if (el) el.scrollTop = 0;
    });

    const sessionHistory = [...pairsOf(st.answered), ...extraPairs];
    let result: string | undefined;
    try {
      result = await shared.engine.getSuggestion({
        focusOverride: focus,
        screenshots,
        sessionHistory,
        qaHistory: deps.prefetch.capQaHistory(sessionHistory),
        pinnedQuestions: formatPinnedQuestions(get().pins),
        ...(category ? { category } : {}),
        force,
        extraContext: deps.prefetch.extraContext(),
        askedAt: now,
      });
    } catch (error) {
      console.warn("Answer request failed:", error);
    }
    if (shared.closed) return;

    const text = (result ?? "").trim();
    if (text) {
      const asked = recordedQuestion;
      lastAnsweredFocus = asked;
      const mode = interview().session.currentSuggestionMode || undefined;
      const cutOff = shared.engine.getState?.().phase === "partial";
      const turn: AnswerTurn = { id: inProgressId, question: asked, answer: text, mode, ...(cutOff ? { cutOff } : {}) };
      const answered = get().answered;
      const entry: OverlayAnswer = {
        id: inProgressId,
        question: asked.trim(),
        answer: text,
        ...(mode ? { mode } : {}),
        screenshots,
        timestamp: new Date(deps.now()).toISOString(),
      };
      let next: OverlayAnswer[];
      if (force && !followUp && answered.length > 0) {
        const newest = answered[answered.length - 1];
        next = [
          ...answered.slice(0, -1),
          {
            id: inProgressId,
            question: asked.trim() || newest.question,
            answer: text,
            ...((mode ?? newest.mode) ? { mode: mode ?? newest.mode } : {}),
            screenshots: screenshots.length > 0 ? screenshots : newest.screenshots,
            timestamp: entry.timestamp,
          },
        ];
      } else {
        next = [...answered, entry];
      }
      set({ answered: next, thread: [turn], pendingAnswer: null, screenshots: [] });
      hooks.answered();
    }
    interview().setCurrentSuggestion("");
    set({ answering: false });
    finalizeQuestion();
  }

  /**
   * The final of the words an answer was asked from while they were interim has come: the
   * answer, the questions list and the saved session record it as the question, not the
   * guess (the answer itself stays as written).
   */
  function finalizeQuestion(): void {
    if (!provisional) return;
    const { id, since, at, focus, arc } = provisional;
    const spoken = interview().session.transcript.filter((e) => e.timestamp <= at);
    const heard = getInterviewerArcSince(spoken, since);
    if (heard === arc) return;
    provisional = null;
    const question = extractFocusQuestion(heard);
    if (!question) return;
    deps.flow("ui.overlay_question_final", { questionLength: question.length, interimLength: focus.length });
    const st = get();
    set({
      answered: st.answered.map((a) => (a.id === id ? { ...a, question } : a)),
      thread: st.thread.map((t) => (t.id === id ? { ...t, question } : t)),
      // Also once the answer is written: the row of the question in progress still shows the guess.
      ...(shared.inProgressId === id && st.questionInProgress === focus ? { questionInProgress: question } : {}),
      ...(st.answering && shared.inProgressId === id && st.pendingAnswer ? { pendingAnswer: { ...st.pendingAnswer, question } } : {}),
    });
    if (shared.inProgressId === id) recordedQuestion = question;
    if (lastAnsweredFocus === focus) lastAnsweredFocus = question;
  }
  const unwatchTranscript = deps.interview.subscribe((s, prev) => {
    if (provisional && s.session.transcript !== prev.session.transcript) finalizeQuestion();
  });

  return { answer, stop: unwatchTranscript };
}
