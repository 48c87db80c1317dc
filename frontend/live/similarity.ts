// How alike two spoken questions are, for prefetch keys and take-over: the best of a
// containment score, an edit-distance score and a shared-words score.

/** Trimmed, lower-case, only letters, digits and single spaces. */
export function normalizePrefetchQuestion(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s]/gu, "")
    .replace(/\s+/g, " ")
    .trim();
}

// One bit per pattern position of the current 32-character block, per UTF-16 code unit.
const peq = new Uint32Array(0x10000);

/**
 * Levenshtein distance over UTF-16 code units, with the bit-parallel algorithm of Myers
 * (in Hyyrö's form for patterns longer than one machine word): questions of thousands of
 * characters cost milliseconds, not the tens of millions of steps of the plain table.
 */
export function levenshtein(s: string, t: string): number {
  const [a, b] = s.length <= t.length ? [s, t] : [t, s];
  const m = a.length;
  const n = b.length;
  if (m === 0) return n;
  // Horizontal deltas of each column at the bottom of the block above: +1 along the first row.
  const words = Math.ceil(n / 32);
  const plusH = new Int32Array(words).fill(-1);
  const minusH = new Int32Array(words);
  const blocks = Math.ceil(m / 32);
  let score = m;
  for (let block = 0; block < blocks; block++) {
    const start = block * 32;
    const end = Math.min(m, start + 32);
    const last = block === blocks - 1;
    const top = end - start - 1;
    for (let k = start; k < end; k++) peq[a.charCodeAt(k)] |= 1 << (k - start);
    let pv = -1;
    let mv = 0;
    for (let i = 0; i < n; i++) {
      const eq = peq[b.charCodeAt(i)];
      const w = i >> 5;
      const bit = 1 << (i & 31);
      const pIn = plusH[w] & bit ? 1 : 0;
      const mIn = minusH[w] & bit ? 1 : 0;
      const xv = eq | mv;
      const xh = ((((eq | mIn) & pv) + pv) ^ pv) | eq | mIn;
      let ph = mv | ~(xh | pv);
      let mh = pv & xh;
      const pOut = (ph >>> top) & 1;
      const mOut = (mh >>> top) & 1;
      if (last) {
        score += pOut - mOut;
      } else {
        plusH[w] = pOut ? plusH[w] | bit : plusH[w] & ~bit;
        minusH[w] = mOut ? minusH[w] | bit : minusH[w] & ~bit;
      }
      ph = (ph << 1) | pIn;
      mh = (mh << 1) | mIn;
      pv = mh | ~(xv | ph);
      mv = ph & xv;
    }
    for (let k = start; k < end; k++) peq[a.charCodeAt(k)] = 0;
  }
  return score;
}

function wordScore(a: string, b: string): number {
  const first = a.split(" ").filter((w) => w !== "");
  const second = b.split(" ").filter((w) => w !== "");
  if (first.length === 0 || second.length === 0) return 0;
  const counts = new Map<string, number>();
  for (const w of first) counts.set(w, (counts.get(w) ?? 0) + 1);
  let shared = 0;
  for (const w of second) {
    const c = counts.get(w) ?? 0;
    if (c > 0) {
      shared++;
      counts.set(w, c - 1);
    }
  }
  return (2 * shared) / (first.length + second.length);
}

/**
 * Similarity of two normalised questions. Below `floor` the result may be an
 * underestimate: the edit distance is skipped when it cannot lift the score to the floor.
 */
export function similarityOfNormalized(a: string, b: string, floor = 0): number {
  if (a === "" || b === "") return 0;
  if (a === b) return 1;
  const long = Math.max(a.length, b.length);
  const short = Math.min(a.length, b.length);
  let best = 0;
  if (short >= 18 && (a.includes(b) || b.includes(a))) best = Math.min(0.96, 0.86 + (0.12 * short) / long);
  best = Math.max(best, wordScore(a, b));
  // The distance is at least the difference in length, so the edit score is at most short/long.
  const editCeiling = short / long;
  if (editCeiling > best && editCeiling >= floor) best = Math.max(best, 1 - levenshtein(a, b) / long);
  return best;
}

/** A number from 0 to 1; 1 for the same question. */
export function prefetchQuestionSimilarity(a: string, b: string): number {
  return similarityOfNormalized(normalizePrefetchQuestion(a), normalizePrefetchQuestion(b));
}
