import { describe, expect, it } from "vitest";
import { appendTranscriptEntry, MAX_TRANSCRIPT_ENTRIES, type TranscriptEntry } from "./transcript";

const T0 = 1_700_000_000_000;
let n = 0;
const makeId = () => `id${n++}`;

function entry(text: string, speaker = "interviewer", timestamp = T0): TranscriptEntry {
  return { id: "e0", text, speaker, timestamp, isQuestion: text.includes("?"), confidence: 0.9, keywords: [] };
}

function add(transcript: TranscriptEntry[], text: string, at: number, speaker = "interviewer", checkpoint = 0) {
  const { id: _id, ...fresh } = entry(text, speaker, at);
  return appendTranscriptEntry(transcript, fresh, checkpoint, makeId);
}

describe("addTranscriptEntry merge rule", () => {
  it.each<[string, string, string, number, string, "same" | "merged" | "appended"]>([
    ["a repeat of the end changes nothing", "we could use a hash map", "hash map", 1000, "we could use a hash map", "same"],
    ["a repeat found inside changes nothing", "we could use a hash map here", "use a", 1000, "we could use a hash map here", "same"],
    [
      "word overlap joins the rest",
      "so the first step is",
      "step is to sort the array",
      1000,
      "so the first step is to sort the array",
      "merged",
    ],
    [
      "overlap ignores case but keeps the new words' case",
      "Tell me about Redis",
      "redis Cluster please",
      1000,
      "Tell me about Redis Cluster please",
      "merged",
    ],
    ["no overlap appends a longer text", "what is a heap", "and how fast is it", 1000, "what is a heap and how fast is it", "merged"],
    ["a fragment of two characters is not appended", "what is a heap", "uh", 1000, "what is a heap", "merged"],
    [
      "overlap is found at the end of a long turn",
      `${"word ".repeat(400)}so the first step is`,
      "step is to sort",
      1000,
      `${"word ".repeat(400)}so the first step is to sort`,
      "merged",
    ],
    ["3.5 s or more starts a new entry", "first part", "second part", 3500, "second part", "appended"],
  ])("%s", (_name, first, second, gap, lastText, outcome) => {
    const start = add([], first, T0);
    const next = add(start, second, T0 + gap);
    if (outcome === "same") {
      expect(next).toBe(start);
      return;
    }
    expect(next).toHaveLength(outcome === "appended" ? 2 : 1);
    expect(next.at(-1)!.text).toBe(lastText);
    expect(next.at(-1)!.timestamp).toBe(T0 + gap);
  });

  it("never extends text spoken before the last answer, nor another speaker's", () => {
    const start = add([], "what is a heap", T0);
    const afterCheckpoint = add(start, "and a stack", T0 + 500, "interviewer", T0 + 100);
    expect(afterCheckpoint.map((e) => e.text)).toEqual(["what is a heap", "and a stack"]);
    const otherSpeaker = add(start, "a heap is a tree", T0 + 500, "user");
    expect(otherSpeaker).toHaveLength(2);
  });

  it("keeps the last 2000 entries: the 2001st drops the first", () => {
    let transcript: TranscriptEntry[] = [];
    for (let i = 0; i < MAX_TRANSCRIPT_ENTRIES; i++)
      transcript = add(transcript, `line ${i}`, T0 + i * 10_000, i % 2 ? "user" : "interviewer");
    expect(transcript).toHaveLength(2000);
    const next = add(transcript, "line 2000", T0 + 2000 * 10_000);
    expect(next).toHaveLength(2000);
    expect(next[0].text).toBe("line 1");
    expect(next.at(-1)!.text).toBe("line 2000");
  });
});
