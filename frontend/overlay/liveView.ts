// What the live overlay shows of the conversation, worked out from the interview store:
// the interviewer's question as it is being asked, the recent lines, the transcript rows,
// and the small texts around them. Pure, so every rule is tested without a screen.

import {
  buildCurrentInterviewerQuestion,
  buildVisibleLiveTranscript,
  compactTranscriptText,
  extractInterviewerInterim,
  getInterviewerArcSince,
  LIVE_FOCUS_MAX_CHARS,
  type VisibleTranscriptRow,
} from "../live/focus";
import type { InterviewSession, InterviewConfig } from "../live/interviewStore";
import type { TranscriptEntry } from "../live/transcript";
import type { OverlayAnswer } from "./sessionSave";

export const VISIBLE_TRANSCRIPT_ROWS = 8;

export interface LiveView {
  interviewerInterim: string;
  interviewerArc: string;
  liveQuestion: string;
  recentText: string;
  /** Newest first. */
  visibleTranscript: VisibleTranscriptRow[];
  /** The interviewer's entries after the last one seen. */
  recentInterviewerCount: number;
}

type LiveSession = Pick<InterviewSession, "transcript" | "interimTranscript" | "interimText" | "lastAnswerTimestamp">;

/** The id of the newest entry, which marks everything up to it as seen; null for an empty transcript. */
export const newestEntryId = (transcript: readonly TranscriptEntry[]): string | null => transcript[transcript.length - 1]?.id ?? null;

/**
 * The entries after the one marked as seen. The store drops its oldest entries, so a mark
 * that is gone lies before every entry still kept; no mark means nothing was seen yet.
 */
export function entriesAfter(transcript: readonly TranscriptEntry[], seenId: string | null): readonly TranscriptEntry[] {
  if (seenId === null) return transcript;
  for (let i = transcript.length - 1; i >= 0; i--) if (transcript[i].id === seenId) return transcript.slice(i + 1);
  return transcript;
}

export function deriveLiveView(session: LiveSession, seenId: string | null, now: number): LiveView {
  const interviewerInterim =
    compactTranscriptText(session.interimTranscript?.interviewer ?? "") || extractInterviewerInterim(session.interimText ?? "");
  const recent = entriesAfter(session.transcript, seenId);
  const recentInterviewer = recent.filter((e) => e.speaker === "interviewer");
  const interviewerArc = getInterviewerArcSince(session.transcript, session.lastAnswerTimestamp || 0, LIVE_FOCUS_MAX_CHARS);
  // Only speech after the answer checkpoint: a final that arrives after an answer was asked
  // but was spoken before it belongs to that answer's question, not to this one.
  const liveQuestion = buildCurrentInterviewerQuestion({
    interviewerEntries: interviewerArc ? [{ text: interviewerArc, speaker: "interviewer", timestamp: 0 }] : [],
    interviewerInterim,
    fallback: "",
  });
  const lines = recent
    .map((e) => `[${e.speaker === "interviewer" ? "Interviewer" : "You"}]: ${compactTranscriptText(e.text)}`)
    .filter((line) => line.length > 5);
  if (interviewerInterim) lines.push(`[Interviewer]: ${interviewerInterim}`);
  const visibleTranscript = buildVisibleLiveTranscript({
    transcript: session.transcript,
    interimTranscript: session.interimTranscript,
    maxRows: VISIBLE_TRANSCRIPT_ROWS,
    now,
  }).reverse();
  return {
    interviewerInterim,
    interviewerArc,
    liveQuestion,
    recentText: lines.join("\n"),
    visibleTranscript,
    recentInterviewerCount: recentInterviewer.length,
  };
}

/** The label of the session in the header: company and role, cut to 10 characters. */
export function sessionLabel(config: Pick<InterviewConfig, "company" | "jobRole">): string {
  const label =
    [config.company, config.jobRole]
      .map((s) => (s ?? "").trim())
      .filter(Boolean)
      .join(" · ") || "Live interview";
  return label.length > 10 ? `${label.slice(0, 10).trimEnd()}…` : label;
}

/** Minutes and seconds, two digits each, after the hours from the first hour on. */
export function formatSessionTime(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const two = (n: number) => String(n).padStart(2, "0");
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${two(m)}:${two(s % 60)}`;
}

export interface PinnedQuestion {
  id: string;
  question: string;
  answer?: string;
  screenshots: string[];
}

export function formatPinnedQuestions(pins: readonly PinnedQuestion[]): string[] {
  return pins.map((pin, i) => {
    let text = `Pinned ${i + 1}: ${pin.question}`;
    if (pin.answer) text += `\nAnswer: ${pin.answer}`;
    if (pin.screenshots.length > 0) text += `\nScreenshots attached: ${pin.screenshots.length}`;
    return text;
  });
}

export const THREAD_SEPARATOR = "===MOVRA_THREAD_NEXT===";

export interface AnswerTurn {
  id: string;
  question: string;
  answer: string;
  mode?: string;
  /** The answer's stream broke part way: what came is shown, marked as cut off. */
  cutOff?: boolean;
}

/** An answered question seen again: its answer split into the turns it was written as. */
export function entryTurns(entry: OverlayAnswer): AnswerTurn[] {
  return entry.answer
    .split(THREAD_SEPARATOR)
    .map((part) => part.trim())
    .filter(Boolean)
    .map((answer, i) => ({ id: `${entry.id}:${i}`, question: i === 0 ? entry.question : "", answer, mode: entry.mode }));
}

/**
 * History navigation: positions are the live view (null) followed by the answered
 * questions newest first. "prev" goes towards older entries, "next" towards the live view.
 */
export function navigateHistory(answered: readonly OverlayAnswer[], selectedId: string | null, direction: "prev" | "next"): string | null {
  if (answered.length === 0) return selectedId;
  const newestFirst = [...answered].reverse();
  const found = selectedId === null ? -1 : newestFirst.findIndex((a) => a.id === selectedId);
  const position = found + 1; // 0 is the live view; an unknown selection counts as it
  const next = direction === "prev" ? Math.min(newestFirst.length, position + 1) : Math.max(0, position - 1);
  return next === 0 ? null : newestFirst[next - 1].id;
}

/** The scroll step of the answer pane: 18 % of its height, 56 to 88 px. */
export function answerScrollStep(visibleHeight: number): number {
  return Math.min(88, Math.max(56, Math.round(visibleHeight * 0.18)));
}

export const clampStrength = (value: number) => Math.min(100, Math.max(0, Math.round(value)));
export const clampTextSize = (value: number) => Math.min(20, Math.max(10, value));
