import type { TranscriptEntry } from "../live/transcript";

/**
 * A full transcript of 2000 entries, two of every three the interviewer's, one entry every
 * 4 s up to `now`: with a question repeated throughout, or with small talk only.
 */
export function benchTranscript(withQuestion: boolean, now = Date.now()): TranscriptEntry[] {
  return Array.from({ length: 2000 }, (_, i) => ({
    id: `e${i}`,
    text: withQuestion
      ? `Entry ${i}: could you walk me through how you would design a rate limiter for an API gateway`
      : `Entry ${i}: we talked about the weather, the commute and what we had for lunch today`,
    speaker: i % 3 ? "interviewer" : "user",
    timestamp: now - (2000 - i) * 4000,
    isQuestion: false,
    confidence: 0.9,
    keywords: [],
  }));
}
