import { describe, expect, it } from "vitest";
import { prefetchQuestionSimilarity } from "../live/useAIAssistant";
import {
  planAutoPrefetch,
  SIMILAR_PREFETCH_MS,
  SPEAKING_PAUSE_MS,
  SPECULATIVE_PREFETCH_LIMIT,
  type AutoPrefetchInput,
} from "./autoPrefetch";

const Q = "Can you explain how garbage collection works";
const NOW = 100_000;

describe("planAutoPrefetch", () => {
  it.each<[string, Partial<AutoPrefetchInput>, number | null]>([
    ["final words: at once", { speaking: false }, 0],
    ["interim words: after a pause", { speaking: true }, SPEAKING_PAUSE_MS],
    ["not a question", { question: "okay sounds good to me", speaking: false }, null],
    ["too short to be one", { question: "why so?", speaking: false }, null],
    [
      "a final that says what the interim words said is not prepared twice",
      { speaking: false, last: { text: `${Q.toLowerCase()}?`, at: NOW } },
      null,
    ],
    ["a final that says something else: at once", { speaking: false, last: { text: "Can you explain how garbage works", at: NOW } }, 0],
    ["interim words reworded just after they were prepared", { speaking: true, last: { text: `${Q} now`, at: NOW - 500 } }, null],
    ["interim words reworded long after", { speaking: true, last: { text: `${Q} now`, at: NOW - SIMILAR_PREFETCH_MS } }, SPEAKING_PAUSE_MS],
    [
      "one word more just after they were prepared",
      { speaking: true, last: { text: "Can you explain how garbage collection", at: NOW - 500 } },
      SPEAKING_PAUSE_MS,
    ],
    ["a sentence grown past its last pause", { speaking: true, last: { text: "Can you explain", at: NOW - 500 } }, SPEAKING_PAUSE_MS],
    ["interim words with the budget spent: wait for their final", { speaking: true, speculative: SPECULATIVE_PREFETCH_LIMIT }, null],
    ["the final after the budget was spent", { speaking: false, speculative: SPECULATIVE_PREFETCH_LIMIT }, 0],
  ])("%s", (_, patch, delay) => {
    const plan = planAutoPrefetch({
      question: Q,
      speaking: false,
      now: NOW,
      last: null,
      speculative: 0,
      similarity: prefetchQuestionSimilarity,
      ...patch,
    });
    expect(plan?.delayMs ?? null).toBe(delay);
  });
});
