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
 * With `max`, a distance above it may be given as any number above it, which lets two
 * unrelated long texts stop early.
 */
export function levenshtein(s: string, t: string, max = Infinity): number {
  // A common beginning and end cost nothing; growing sentences share long ones.
  let start = 0;
  const limit = Math.min(s.length, t.length);
  while (start < limit && s.charCodeAt(start) === t.charCodeAt(start)) start++;
  let endS = s.length;
  let endT = t.length;
  while (endS > start && endT > start && s.charCodeAt(endS - 1) === t.charCodeAt(endT - 1)) {
    endS--;
    endT--;
  }
  const x = s.slice(start, endS);
  const y = t.slice(start, endT);
  const [a, b] = x.length <= y.length ? [x, y] : [y, x];
  const m = a.length;
  const n = b.length;
  if (m === 0) return n;
  const text = new Uint16Array(n);
  for (let i = 0; i < n; i++) text[i] = b.charCodeAt(i);
  // Horizontal delta (+1, 0, -1) of each column at the bottom of the block above; +1 along the first row.
  const horizontal = new Int8Array(n).fill(1);
  const blocks = Math.ceil(m / 32);
  let score = m;
  for (let block = 0; block < blocks; block++) {
    const first = block * 32;
    const end = Math.min(m, first + 32);
    const last = block === blocks - 1;
    const bottom = end - first - 1;
    for (let k = first; k < end; k++) peq[a.charCodeAt(k)] |= 1 << (k - first);
    let pv = -1;
    let mv = 0;
    for (let i = 0; i < n; i++) {
      const eq = peq[text[i]];
      const h = horizontal[i];
      const pIn = h > 0 ? 1 : 0;
      const mIn = h < 0 ? 1 : 0;
      const xv = eq | mv;
      const xh = ((((eq | mIn) & pv) + pv) ^ pv) | eq | mIn;
      let ph = mv | ~(xh | pv);
      let mh = pv & xh;
      const out = ((ph >>> bottom) & 1) - ((mh >>> bottom) & 1);
      if (last) score += out;
      else horizontal[i] = out;
      ph = (ph << 1) | pIn;
      mh = (mh << 1) | mIn;
      pv = mh | ~(xv | ph);
      mv = ph & xv;
    }
    for (let k = first; k < end; k++) peq[a.charCodeAt(k)] = 0;
    if (!last && max < m && block % 4 === 3 && lowerBound(horizontal, end, m, n) > max) return max + 1;
  }
  return score;
}

/**
 * Every alignment crosses row `row` at some column j, having cost at least D[row][j], and
 * still needs at least |(m - row) - (n - j)| steps to the end.
 */
function lowerBound(horizontal: Int8Array, row: number, m: number, n: number): number {
  let d = row;
  let best = d + Math.abs(m - row - n);
  for (let j = 1; j <= n; j++) {
    d += horizontal[j - 1];
    const bound = d + Math.abs(m - row - (n - j));
    if (bound < best) best = bound;
  }
  return best;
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
  if (editCeiling > best && editCeiling >= floor) {
    // Only a distance small enough to raise the score above both matters exactly.
    const max = Math.floor((1 - Math.max(best, floor)) * long);
    best = Math.max(best, 1 - levenshtein(a, b, max) / long);
  }
  return best;
}

/** A number from 0 to 1; 1 for the same question. */
export function prefetchQuestionSimilarity(a: string, b: string): number {
  return similarityOfNormalized(normalizePrefetchQuestion(a), normalizePrefetchQuestion(b));
}
