// What one answer, prefetch or warm-up request carries, assembled from one reading of the
// interview store. Every part is bounded: focus 6000 and transcript 8000 characters, 12 and
// 60 history pairs, 10 screenshots.

import { answerInterim, appendInterviewerInterim, chooseAnswerFocus, formatTranscriptSince, LIVE_FOCUS_MAX_CHARS } from "./focus";
import type { InterviewConfig, InterviewSession } from "./interviewStore";
import { capLiveScreenshots } from "./prefetch";
import type { ParsedResume, ParsedResumeCache } from "./resume";

export const LIVE_ANSWER_FALLBACK_MODEL_ID = "gpt-4o-mini";
export const WEB_LIVE_FALLBACK_MODEL = LIVE_ANSWER_FALLBACK_MODEL_ID;
export const QA_HISTORY_MAX_PAIRS = 12;
export const SESSION_HISTORY_MAX_PAIRS = 60;

export type LiveAnswerUiModel = "grok" | "gemini" | "gpt-4";

export interface QaPair {
  q: string;
  a: string;
}

interface ContextFields {
  company: string;
  role: string;
  jd: string;
  resume: string;
  parsedResume: ParsedResume | null;
  customPrompt: string;
  projectContext: string;
  coachingStyle: string;
  interviewType: string;
  preferredLanguage?: string;
}

export interface AnswerRequest extends ContextFields {
  recentTranscript: string;
  focusQuestion: string;
  answerModel: string;
  qaHistory: QaPair[];
  sessionHistory: QaPair[];
  pinnedQuestions: string[];
  screenshots: string[];
  extraContext: string;
  category?: string;
}

export type PrefetchAnswerRequest = Omit<AnswerRequest, "extraContext" | "category" | "screenshots"> & {
  screenshots?: string[];
};

export type WarmupRequest = ContextFields;

/** "grok" and "gemini" stay; anything else, a non-string included, is "gpt-4". */
export function normalizeLiveAnswerUiModel(value: unknown): LiveAnswerUiModel {
  const v = typeof value === "string" ? value.trim() : "";
  return v === "grok" || v === "gemini" ? v : "gpt-4";
}

const pairsOf = (pairs: readonly QaPair[] | null | undefined) => (Array.isArray(pairs) ? pairs : []);

export function capClientQaHistoryForApi(pairs?: readonly QaPair[] | null): QaPair[] {
  return pairsOf(pairs).slice(-QA_HISTORY_MAX_PAIRS);
}

export function capClientFullSessionHistory(pairs?: readonly QaPair[] | null): QaPair[] {
  return pairsOf(pairs).slice(-SESSION_HISTORY_MAX_PAIRS);
}

/** Session history from `sessionHistory` (else `qaHistory`); QA history from `qaHistory` (else the session's). */
export function capHistories(sessionHistory?: readonly QaPair[] | null, qaHistory?: readonly QaPair[] | null) {
  const session = capClientFullSessionHistory(sessionHistory ?? qaHistory);
  return { sessionHistory: session, qaHistory: capClientQaHistoryForApi(qaHistory ?? session) };
}

const EXTRA_CONTEXT_PRIMARY =
  "Live interview session. Spoken, direct English — every sentence must earn its place. No meta commentary about being an AI or reading a script." +
  " Introduction / tell-me-about-yourself / walk-through-background / behavioral / past-project: deliver a compelling story from the resume — cover every employer with concrete impact, ~60–90 seconds aloud. Make it memorable, not a bullet recitation." +
  " Concept / framework / DSA / coding / system design: answer the question straight — do not name resume employers or projects unless they explicitly asked about your experience." +
  " Answer the current question only (ignore unrelated earlier transcript noise). Use fenced code blocks with language tags when showing code.";

/** The live overlay's standing instructions for every answer. */
export function liveInterviewSessionExtraContext(kind: "primary" = "primary"): string {
  return kind === "primary" ? EXTRA_CONTEXT_PRIMARY : "";
}

/** A caller's focus as it is, trimmed; a very long one keeps its end, where the question is. */
export function boundFocus(text: string): string {
  const t = text.trim();
  return t.length > LIVE_FOCUS_MAX_CHARS ? t.slice(-LIVE_FOCUS_MAX_CHARS).trim() : t;
}

export type LiveSession = Pick<
  InterviewSession,
  "id" | "transcript" | "lastAnswerTimestamp" | "interimTranscript" | "interimText" | "aiModel"
>;

/** The model named first by the session, the configuration, then the theme setting. */
export function chooseAnswerModel(session: LiveSession, config: InterviewConfig, themeModel: string): LiveAnswerUiModel {
  const named = [session.aiModel, config.aiModel, themeModel].find((m) => typeof m === "string" && m.trim() !== "");
  return normalizeLiveAnswerUiModel(named);
}

/** The session's configuration and resume, as every request sends them. */
export function contextFields(config: InterviewConfig, resumes: ParsedResumeCache): ContextFields {
  const resume = config.resume.trim() === "" ? "" : config.resume;
  return {
    company: config.company,
    role: config.jobRole,
    jd: config.jobDescription,
    resume,
    parsedResume: resumes.get(resume),
    customPrompt: config.customInstructions || config.customPrompt,
    projectContext: config.projectContext,
    coachingStyle: config.coachingStyle,
    interviewType: config.interviewType,
    ...(config.preferredLanguage ? { preferredLanguage: config.preferredLanguage } : {}),
  };
}

/** The conversation since the answer checkpoint, with the interviewer's unfinished sentence. */
export function liveConversation(session: LiveSession) {
  const checkpoint = session.lastAnswerTimestamp || 0;
  const interim = answerInterim(session);
  const recentTranscript = appendInterviewerInterim(formatTranscriptSince(session.transcript, checkpoint), interim);
  return { checkpoint, interim, recentTranscript };
}

export interface RequestParts {
  session: LiveSession;
  config: InterviewConfig;
  themeModel: string;
  resumes: ParsedResumeCache;
  focusOverride?: string;
  screenshots?: readonly unknown[] | null;
  sessionHistory?: readonly QaPair[] | null;
  qaHistory?: readonly QaPair[] | null;
  pinnedQuestions?: readonly unknown[] | null;
}

/** The fields an answer and a prefetch share, and the focus they ask about. */
export function assembleRequest(parts: RequestParts): PrefetchAnswerRequest & { screenshots: string[] } {
  const { session, config } = parts;
  const { checkpoint, interim, recentTranscript } = liveConversation(session);
  const screenshots = capLiveScreenshots(parts.screenshots);
  const override = boundFocus(parts.focusOverride ?? "");
  const focusQuestion =
    override ||
    chooseAnswerFocus({
      transcript: session.transcript,
      checkpoint,
      interim,
      recentTranscript,
      hasScreenshots: screenshots.length > 0,
    });
  const { sessionHistory, qaHistory } = capHistories(parts.sessionHistory, parts.qaHistory);
  const context = contextFields(config, parts.resumes);
  return {
    recentTranscript,
    focusQuestion,
    answerModel: chooseAnswerModel(session, config, parts.themeModel),
    company: context.company,
    role: context.role,
    jd: context.jd,
    resume: context.resume,
    parsedResume: context.parsedResume,
    customPrompt: context.customPrompt,
    projectContext: context.projectContext,
    coachingStyle: context.coachingStyle,
    qaHistory,
    sessionHistory,
    pinnedQuestions: (parts.pinnedQuestions ?? []).filter((p): p is string => typeof p === "string"),
    interviewType: context.interviewType,
    ...(context.preferredLanguage ? { preferredLanguage: context.preferredLanguage } : {}),
    screenshots,
  };
}

/** The answer request: the shared fields in their order, then extra context and category. */
export function answerRequestFrom(base: ReturnType<typeof assembleRequest>, extraContext?: string, category?: string): AnswerRequest {
  return { ...base, extraContext: extraContext ?? "", ...(category ? { category } : {}) };
}

/** The prefetch request: screenshots only when some were given. */
export function prefetchRequestFrom(base: ReturnType<typeof assembleRequest>): PrefetchAnswerRequest {
  const { screenshots, ...rest } = base;
  return screenshots.length ? { ...rest, screenshots } : rest;
}
