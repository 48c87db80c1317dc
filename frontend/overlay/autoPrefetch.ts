// When the overlay prepares the answer to the question being asked, before the key is
// pressed. The final of the interviewer's words comes most of a second after they stop, so
// waiting for it leaves the answer late; their interim words are prepared at a short pause
// instead, a limited number of times per utterance, and the final only when it says
// something else.

import { detectQuestionShape, normalizeFocusFingerprint } from "../live/focus";

/** While the interviewer speaks, their words must stay unchanged this long before they are prepared. */
export const SPEAKING_PAUSE_MS = 300;
/** Prefetches the interviewer's interim words may start before their final comes. */
export const SPECULATIVE_PREFETCH_LIMIT = 3;
/** A reworded question this soon after the last one prepared, and this alike, is not prepared again. */
export const SIMILAR_PREFETCH_MS = 2200;
export const SIMILAR_PREFETCH_SCORE = 0.9;
export const MIN_PREFETCH_QUESTION_CHARS = 10;

export interface PreparedQuestion {
  text: string;
  at: number;
}

export interface AutoPrefetchInput {
  /** The live question: the interviewer's words since the last answer, interim ones included. */
  question: string;
  /** Some of those words are still interim. */
  speaking: boolean;
  now: number;
  /** The question last prepared, if any. */
  last: PreparedQuestion | null;
  /** Prefetches started from interim words since the interviewer's last final. */
  speculative: number;
  similarity(a: string, b: string): number;
}

/** Prepare after `delayMs` (the words must stay unchanged that long), or not at all. */
export type AutoPrefetchPlan = { delayMs: number } | null;

export function planAutoPrefetch(input: AutoPrefetchInput): AutoPrefetchPlan {
  const question = input.question.trim();
  if (question.length < MIN_PREFETCH_QUESTION_CHARS || !detectQuestionShape(question).isQuestion) return null;
  const { last } = input;
  const words = normalizeFocusFingerprint(question);
  const lastWords = last ? normalizeFocusFingerprint(last.text) : "";
  // The same words, however cased or punctuated: a final that confirms its interim words.
  if (last && words === lastWords) return null;
  // Final words are the question as it will be asked: prepare it at once.
  if (!input.speaking) return { delayMs: 0 };
  // Every pause of a long sentence could start one; its final still will.
  if (input.speculative >= SPECULATIVE_PREFETCH_LIMIT) return null;
  // The recogniser rewording what was just prepared; words added to it are a new question.
  const grown = last !== null && words.length > lastWords.length && words.includes(lastWords);
  if (last && !grown && input.now - last.at < SIMILAR_PREFETCH_MS && input.similarity(question, last.text) > SIMILAR_PREFETCH_SCORE) {
    return null;
  }
  return { delayMs: SPEAKING_PAUSE_MS };
}
