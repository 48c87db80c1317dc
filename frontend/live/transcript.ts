// Appending final recognition results to the transcript. One entry per speaker turn:
// a result that continues the last entry of the same speaker is merged into it.

export type Speaker = "user" | "interviewer";

export interface TranscriptEntry {
  id: string;
  text: string;
  speaker: Speaker | string;
  timestamp: number;
  isQuestion: boolean;
  confidence: number;
  keywords: string[];
}

export const MERGE_WINDOW_MS = 3500;
export const MAX_TRANSCRIPT_ENTRIES = 2000;
const MAX_OVERLAP_WORDS = 5;

const words = (text: string) => text.split(/\s+/).filter((w) => w !== "");

// A long turn would be split whole on every merge; only its last few words can overlap.
const TAIL_CHARS = 1024;
function lastWords(text: string, count: number): string[] {
  if (text.length <= TAIL_CHARS) return words(text).slice(-count);
  const tail = words(text.slice(-TAIL_CHARS));
  // The slice may have cut the first word.
  if (!/\s/.test(text[text.length - TAIL_CHARS - 1] ?? " ")) tail.shift();
  return tail.slice(-count);
}

/** The text of `last` with `next` merged in, or null when nothing changes at all. */
export function mergeText(last: string, next: string): { text: string } | { text: null } {
  const old = last.trim();
  const add = next.trim();
  if (old.endsWith(add) || old.includes(add)) return { text: null };
  const oldWords = lastWords(old, MAX_OVERLAP_WORDS).map((w) => w.toLowerCase());
  const newWordsLower = words(add.toLowerCase()).slice(0, MAX_OVERLAP_WORDS);
  let overlap = 0;
  const limit = Math.min(oldWords.length, newWordsLower.length, MAX_OVERLAP_WORDS);
  for (let k = 1; k <= limit; k++) {
    let same = true;
    for (let i = 0; i < k; i++) {
      if (oldWords[oldWords.length - k + i] !== newWordsLower[i]) {
        same = false;
        break;
      }
    }
    if (same) overlap = k;
  }
  if (overlap > 0) {
    const rest = words(add).slice(overlap).join(" ");
    return { text: rest ? `${last} ${rest}` : last };
  }
  return { text: add.length > 2 ? `${last} ${add}` : last };
}

/**
 * The transcript after one final result, stamped with when it was spoken. Returns the same
 * array when nothing changed, so the store can skip its update (and its save). A result
 * extends the last entry of its speaker when it was spoken within the merge window and on
 * the same side of the answer checkpoint: words spoken before an answer was asked belong
 * to that answer's question, words spoken after it to the next.
 */
export function appendTranscriptEntry(
  transcript: TranscriptEntry[],
  entry: Omit<TranscriptEntry, "id"> & { id?: string },
  checkpoint: number,
  makeId: () => string,
): TranscriptEntry[] {
  const last = transcript[transcript.length - 1];
  const afterCheckpoint = (t: number) => t > checkpoint;
  if (
    last &&
    last.speaker === entry.speaker &&
    Math.abs(entry.timestamp - last.timestamp) < MERGE_WINDOW_MS &&
    afterCheckpoint(last.timestamp) === afterCheckpoint(entry.timestamp)
  ) {
    const merged = mergeText(last.text, entry.text ?? "");
    if (merged.text === null) return transcript;
    const out = transcript.slice();
    out[out.length - 1] = { ...last, text: merged.text, timestamp: Math.max(last.timestamp, entry.timestamp) };
    return out;
  }
  const appended = { ...entry, id: makeId() } as TranscriptEntry;
  if (transcript.length + 1 > MAX_TRANSCRIPT_ENTRIES) {
    const out = transcript.slice(transcript.length + 1 - MAX_TRANSCRIPT_ENTRIES);
    out.push(appended);
    return out;
  }
  const out = transcript.slice();
  out.push(appended);
  return out;
}
