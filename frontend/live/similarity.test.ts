import { describe, expect, it } from "vitest";
import { levenshtein, normalizePrefetchQuestion, prefetchQuestionSimilarity, similarityOfNormalized } from "./similarity";

/** The plain dynamic-programming table, to check the bit-parallel distance against. */
function tableDistance(a: string, b: string): number {
  let row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++) {
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    row = next;
  }
  return row[b.length];
}

// A small deterministic generator: the same strings on every run.
function randomText(seed: number, length: number, alphabet: string): string {
  let x = seed || 1;
  let out = "";
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out += alphabet[(x >>> 0) % alphabet.length];
  }
  return out;
}

describe("levenshtein", () => {
  it.each([
    ["", "", 0],
    ["", "abc", 3],
    ["kitten", "sitting", 3],
    ["flaw", "lawn", 2],
    ["hash map", "hashmap", 1],
    ["é", "e", 1],
  ])("%j and %j", (a, b, d) => {
    expect(levenshtein(a, b)).toBe(d);
    expect(levenshtein(b, a)).toBe(d);
  });

  it("equals the plain table across block boundaries (31 to 200 characters)", () => {
    for (const [m, n] of [
      [31, 33],
      [32, 32],
      [33, 64],
      [64, 65],
      [65, 140],
      [100, 200],
      [5, 199],
      [300, 310],
    ]) {
      for (let seed = 1; seed <= 6; seed++) {
        const a = randomText(seed * 7919 + m, m, "abcd ");
        const b = randomText(seed * 104729 + n, n, "abcd ");
        const d = tableDistance(a, b);
        expect(levenshtein(a, b), `${m}x${n} seed ${seed}`).toBe(d);
        // With a limit: exact up to it, above it when the distance is.
        expect(levenshtein(a, b, d)).toBe(d);
        if (d > 0) expect(levenshtein(a, b, d - 1)).toBeGreaterThan(d - 1);
      }
    }
  });
});

describe("question similarity", () => {
  it.each([
    ["What is a closure?", "what is a closure", 1],
    ["", "anything", 0],
    ["?!", "what", 0],
    // 20 characters inside 30: 0.86 + 0.12 × 20/30
    ["abcdefghij klmnopqrs", "abcdefghij klmnopqrs tuvwxyzab", 0.94],
    // a growing sentence: 0.86 + 0.12 × 37/45
    ["how does a hash map handle collisions", "how does a hash map handle collisions in java", 0.86 + (0.12 * 37) / 45],
    // shared words: 2 × 3 / (4 + 4)
    ["red green blue black", "blue green red white", 0.75],
  ])("%j ~ %j", (a, b, score) => {
    expect(prefetchQuestionSimilarity(a, b)).toBeCloseTo(score, 6);
  });

  it("deletes punctuation rather than spacing it", () => {
    expect(normalizePrefetchQuestion("  What's   a REST-API? ")).toBe("whats a restapi");
  });

  it("long questions: exact above the floor, and fast", () => {
    const a = randomText(42, 6000, "abcdefgh ");
    const b = `${a.slice(0, 3000)}x${a.slice(3001)}`;
    expect(similarityOfNormalized(a, b)).toBeCloseTo(1 - 1 / 6000, 9);
    // Below the floor the distance need not be computed.
    expect(similarityOfNormalized("a".repeat(10), "b".repeat(100), 0.55)).toBeLessThan(0.55);
  });
});
