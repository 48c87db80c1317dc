// What the interviewer is asking right now. Nobody punctuates a live transcript, so the
// question is everything the interviewer said since the last answer (the answer
// checkpoint), cut to a fixed size; these pure functions run on every transcript change.

import type { Speaker, TranscriptEntry } from "./transcript";

export const LIVE_FOCUS_MAX_CHARS = 6000;
export const LIVE_RECENT_TRANSCRIPT_MAX_CHARS = 8000;
export const LATEST_TURN_MAX_SEGMENTS = 40;
export const LATEST_TURN_GAP_MS = 45_000;
export const TRANSCRIPT_FALLBACK_ENTRIES = 24;
export const QUESTION_SCORE_THRESHOLD = 0.55;
export const MIN_QUESTION_CHARS = 10;

export const SCREENSHOT_FOCUS_QUESTION =
  "Answer the question shown in the attached screenshot(s) — read the image(s) for the problem statement, any existing code, constraints, and examples.";
export const NO_QUESTION_FOCUS = "No clear question in transcript yet — coach them on how to stall politely and ask for clarification.";

type Entry = Pick<TranscriptEntry, "text" | "speaker" | "timestamp"> & { id?: string };

export interface QuestionShape {
  isQuestion: boolean;
  score: number;
  text: string;
}

export interface VisibleTranscriptRow {
  id: string;
  text: string;
  speaker: string;
  label: "You" | "Interviewer";
  time: number;
  interim: boolean;
}

export interface LiveInterim {
  speaker: Speaker;
  text: string;
}

// Text that is already compact (the usual case once a piece has been through here) is
// recognised by one scan, without building a new string.
const NOT_COMPACT = /[^\S ]|\s{2}|^\s|\s$/;

/** Every run of white space becomes one space; trimmed. */
export function compactTranscriptText(text: string): string {
  return NOT_COMPACT.test(text) ? text.replace(/\s+/g, " ").trim() : text;
}

// Term lists are "|"-separated; multi-word terms match across any run of white space.
const alt = (terms: string) => terms.replace(/ /g, "\\s+");
const anyWord = (terms: string) => new RegExp(`\\b(?:${alt(terms)})\\b`, "i");

const LANGUAGES = "javascript|java script|js|typescript|angular|react|vue|nodejs|python|java|sql|html|css|rxjs|ngrx|redux";
const OPENER = new RegExp(
  `^(?:${alt(
    "what|why|how|when|where|who|which|can|could|would|should|do|does|did|is|are|was|were|have|has|tell me|explain|" +
      "define|compare|design|write|implement|solve|walk me|describe|give me|talk about",
  )})\\b`,
  "i",
);
const QUESTION_WORD = anyWord(
  "what|why|how|when|where|explain|define|describe|compare|design|write|implement|solve|architecture|data flow|" +
    "difference between|advantages?|benefits?|use cases?|walk me through|tell me about",
);
const ENDS_AS_QUESTION = /(?:\?|\.{3,})\s*$/;
const CODING = anyWord(
  "leetcode|hacker rank|hackerrank|hacker earth|hackerearth|codility|algorithm|complexity|array|string|tree|graph|" +
    "matrix|linked list|bfs|dfs|dynamic programming|sliding window|two pointer",
);
const SYSTEM_DESIGN = new RegExp(
  `\\b(?:${alt(
    "system design|url shortener|tinyurl|chat system|messaging|notification system|rate limiter|feed|payment system|" +
      "high availability|distributed|sharding|million users|qps",
  )})\\b|\\bload\\s+balanc`,
  "i",
);
const TECHNOLOGY = anyWord(
  `${LANGUAGES}|store|actions?|reducers?|selectors?|effects?|services?|directives?|components?|pipes?|modules?|` +
    "guards?|interceptors?|dependency injection|docker|kubernetes|aws|azure|gcp",
);
const CONCEPT = anyWord(
  "concept|topic|right|okay|so|explain|define|architecture|data flow|parts?|components?|what is|what are|how does|" +
    "how do|how works?|difference|advantages?|benefits?|use cases?|when to|when should|when would|when do|when can",
);
const IN_LANGUAGE = new RegExp(`\\b(?:in|of|with|using|for)\\s+(?:${alt(LANGUAGES)})\\b`, "i");
const DESIGN_OR_SYSTEM = anyWord("design|system");

/** How much a text looks like a question; a question at a score of 0.55 or more. */
export function detectQuestionShape(text: string): QuestionShape {
  const t = compactTranscriptText(text);
  if (t.length < MIN_QUESTION_CHARS) return { isQuestion: false, score: 0, text: t };
  let score = 0;
  if (OPENER.test(t)) score += 0.5;
  if (QUESTION_WORD.test(t)) score += 0.2;
  if (ENDS_AS_QUESTION.test(t)) score += 0.4;
  if (t.includes("?")) score += 0.3;
  if (CODING.test(t)) score += 0.25;
  if (SYSTEM_DESIGN.test(t)) score += 0.55;
  if (TECHNOLOGY.test(t) && CONCEPT.test(t)) score += 0.55;
  if (IN_LANGUAGE.test(t)) score += 0.45;
  if (DESIGN_OR_SYSTEM.test(t)) score += 0.1;
  // Sums of tenths are not exact in binary; 0.45 + 0.1 must count as 0.55.
  score = Math.min(1, Math.round(score * 1000) / 1000);
  return { isQuestion: score >= QUESTION_SCORE_THRESHOLD, score, text: t };
}

/** Two questions are the same focus when their fingerprints are equal and not empty. */
export function normalizeFocusFingerprint(text: string): string {
  return compactTranscriptText(text.toLowerCase().replace(/[^\p{L}\p{N}\s]/gu, " "));
}

function lastChars(text: string, max: number): string {
  return text.length > max ? text.slice(-max).trim() : text;
}

/** The end of a long arc is the question. */
export function extractFocusQuestion(text: string): string {
  return lastChars(compactTranscriptText(text), LIVE_FOCUS_MAX_CHARS);
}

/**
 * Everything the interviewer said after `since`, joined, keeping its last `maxChars`.
 * Walks from the newest entry and stops once enough text is taken, so a long session
 * costs no more than a short one.
 */
export function getInterviewerArcSince(entries: readonly Entry[], since = 0, maxChars = LIVE_FOCUS_MAX_CHARS): string {
  const parts: string[] = [];
  let length = -1;
  for (let i = entries.length - 1; i >= 0 && length < maxChars; i--) {
    const e = entries[i];
    if (e.speaker !== "interviewer" || (since !== 0 && !(e.timestamp > since))) continue;
    const text = compactTranscriptText(e.text);
    if (text === "") continue;
    parts.push(text);
    length += text.length + 1;
  }
  return lastChars(parts.reverse().join(" "), maxChars);
}

/** The interviewer's words since the candidate last spoke, within one stretch of talk. */
export function getLatestInterviewerTurnText(
  entries: readonly Entry[],
  maxSegments = LATEST_TURN_MAX_SEGMENTS,
  gapBoundaryMs = LATEST_TURN_GAP_MS,
  sinceTimestamp = 0,
): string {
  const taken: string[] = [];
  let previous: number | null = null;
  for (let i = entries.length - 1; i >= 0 && taken.length < maxSegments; i--) {
    const e = entries[i];
    if (e.speaker === "user") break;
    if (e.speaker !== "interviewer") continue;
    if (sinceTimestamp !== 0 && !(e.timestamp > sinceTimestamp)) break;
    if (previous !== null && Math.abs(previous - e.timestamp) > gapBoundaryMs) break;
    taken.push(e.text.trim());
    previous = e.timestamp;
  }
  return compactTranscriptText(taken.reverse().join(" "));
}

/**
 * The recent conversation as "[speaker]: text" lines, at most `maxChars`. Old lines are
 * dropped in steps of 12 per cent (at least 4 lines stay) before the text is cut. Lengths
 * are counted first, so only the lines that are kept are ever built.
 */
export function formatTranscriptSince(
  entries: readonly Entry[],
  since = 0,
  maxChars = LIVE_RECENT_TRANSCRIPT_MAX_CHARS,
  fallbackEntries = TRANSCRIPT_FALLBACK_ENTRIES,
): string {
  let picked: readonly Entry[] = since === 0 ? entries : entries.filter((e) => e.timestamp > since);
  if (picked.length === 0) picked = entries.slice(-fallbackEntries);
  const lineLength = (e: Entry) => 4 + String(e.speaker).length + e.text.length;
  let total = picked.length - 1;
  for (const e of picked) total += lineLength(e);
  let first = 0;
  while (total > maxChars && picked.length - first > 4) {
    const drop = Math.ceil((picked.length - first) * 0.12);
    for (let i = 0; i < drop; i++) total -= lineLength(picked[first + i]) + 1;
    first += drop;
  }
  let text = "";
  for (let i = first; i < picked.length; i++) {
    const e = picked[i];
    text += `${i === first ? "" : "\n"}[${e.speaker}]: ${e.text}`;
  }
  return text.length > maxChars ? text.slice(-maxChars) : text;
}

const LABELLED = /^\[([^\]]*)\]:\s*([\s\S]*)$/;

/** The words of a "[Them]: words" or "[Interviewer]: words" line; empty for anything else. */
export function extractInterviewerInterim(line: string): string {
  const m = LABELLED.exec(line.trim());
  return m && /^(?:them|interviewer)$/i.test(m[1]) ? m[2].trim() : "";
}

/** A labelled interim line of either speaker; a line without a label is the user's. */
export function extractLiveInterim(line: string): LiveInterim | null {
  const trimmed = line.trim();
  const m = LABELLED.exec(trimmed);
  let result: LiveInterim = { speaker: "user", text: trimmed };
  if (m && /^(?:them|interviewer|you|candidate)$/i.test(m[1])) {
    result = { speaker: /^(?:them|interviewer)$/i.test(m[1]) ? "interviewer" : "user", text: m[2].trim() };
  }
  return result.text ? result : null;
}

function joinPartsWithInterim(parts: string[], interim: string, fallback: string): string {
  if (interim) {
    const last = parts[parts.length - 1];
    const a = interim.toLowerCase();
    const b = last?.toLowerCase();
    if (b === undefined) parts.push(interim);
    else if (a.includes(b) && a.length > b.length) parts[parts.length - 1] = interim;
    else if (!b.includes(a)) parts.push(interim);
  }
  const kept = parts.filter((p, i) => i === 0 || p.toLowerCase() !== parts[i - 1].toLowerCase());
  return kept.join(" ").trim() || fallback.trim();
}

const compactParts = (entries: readonly Entry[]) => entries.map((e) => compactTranscriptText(e.text)).filter((t) => t !== "");

/** The interviewer's question as it is being spoken: the final entries grown by the interim. */
export function buildCurrentInterviewerQuestion(args: {
  interviewerEntries: readonly Entry[];
  interviewerInterim?: string;
  fallback?: string;
}): string {
  return joinPartsWithInterim(compactParts(args.interviewerEntries), (args.interviewerInterim ?? "").trim(), args.fallback ?? "");
}

/** The same for both speakers, with a live interim of either. */
export function buildCurrentLiveQuestion(args: { entries: readonly Entry[]; liveInterim?: LiveInterim | null; fallback?: string }): string {
  const both = args.entries.filter((e) => e.speaker === "interviewer" || e.speaker === "user");
  return joinPartsWithInterim(compactParts(both), compactTranscriptText(args.liveInterim?.text ?? ""), args.fallback ?? "");
}

const labelFor = (speaker: string): VisibleTranscriptRow["label"] => (speaker === "user" ? "You" : "Interviewer");

/** The last rows of the conversation for the transcript pane, with interim rows last. */
export function buildVisibleLiveTranscript(args: {
  transcript: readonly Entry[];
  liveInterim?: LiveInterim | null;
  interimTranscript?: Partial<Record<Speaker, string>> | null;
  maxRows?: number;
  now?: number;
}): VisibleTranscriptRow[] {
  const maxRows = args.maxRows ?? 10;
  const now = args.now ?? Date.now();
  const rows: VisibleTranscriptRow[] = [];
  // Walk back only as far as the rows that can be shown.
  for (let i = args.transcript.length - 1; i >= 0 && rows.length < maxRows; i--) {
    const e = args.transcript[i];
    if (e.speaker !== "interviewer" && e.speaker !== "user") continue;
    rows.push({
      id: e.id ?? "",
      text: compactTranscriptText(e.text),
      speaker: e.speaker,
      label: labelFor(e.speaker),
      time: e.timestamp,
      interim: false,
    });
  }
  rows.reverse();
  const interimRow = (speaker: string, text: string): VisibleTranscriptRow => ({
    id: `interim-${speaker}`,
    text,
    speaker,
    label: labelFor(speaker),
    time: now,
    interim: true,
  });
  if (args.interimTranscript) {
    for (const [speaker, text] of Object.entries(args.interimTranscript)) {
      if (text?.trim()) rows.push(interimRow(speaker, text.trim()));
    }
  } else if (args.liveInterim?.text.trim()) {
    rows.push(interimRow(args.liveInterim.speaker, args.liveInterim.text.trim()));
  }
  return rows.slice(-maxRows);
}

/** The arc grown by the interviewer's interim, without saying the same words twice. */
export function joinArcWithInterim(arc: string, interim: string): string {
  const a = arc.trim();
  const i = interim.trim();
  if (i === "") return a;
  if (a === "") return i;
  const al = a.toLowerCase();
  const il = i.toLowerCase();
  if (al.endsWith(il) || al.includes(il)) return a;
  if (il.startsWith(al)) return i;
  return compactTranscriptText(`${a} ${i}`);
}

/** The recent transcript with the interviewer's interim as one more line. */
export function appendInterviewerInterim(transcript: string, interim: string): string {
  const i = interim.trim();
  if (i === "") return transcript;
  const line = `[interviewer]: ${i}`;
  if (transcript === "") return line;
  if (transcript.toLowerCase().endsWith(i.toLowerCase())) return transcript;
  return `${transcript}\n${line}`;
}

/** The interim that goes with an answer: the interviewer's, else either speaker's. */
export function answerInterim(session: { interimTranscript?: Partial<Record<Speaker, string>>; interimText?: string }): string {
  return (session.interimTranscript?.interviewer ?? "").trim() || (session.interimText ?? "").trim();
}

/** The focus of an answer request when the caller names none. */
export function chooseAnswerFocus(args: {
  transcript: readonly Entry[];
  checkpoint: number;
  interim: string;
  recentTranscript: string;
  hasScreenshots: boolean;
}): string {
  const arc = getInterviewerArcSince(args.transcript, args.checkpoint, LIVE_FOCUS_MAX_CHARS);
  const focus = extractFocusQuestion(joinArcWithInterim(arc, args.interim));
  if (focus) return focus;
  if (args.hasScreenshots) return SCREENSHOT_FOCUS_QUESTION;
  let lastUser = "";
  for (let i = args.transcript.length - 1; i >= 0; i--) {
    if (args.transcript[i].speaker === "user") {
      lastUser = args.transcript[i].text.trim();
      break;
    }
  }
  return lastUser || args.interim.trim() || args.recentTranscript.trim() || NO_QUESTION_FOCUS;
}
