import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LiveEvent, Speaker } from "./liveEvents";
import { chooseAnswerFocus } from "../live/focus";
import { appendTranscriptEntry, type TranscriptEntry } from "../live/transcript";
import { createTranscriptAssembly, normalizeFinal, type TranscriptSink } from "./transcriptAssembly";

function setup() {
  const writes: string[] = [];
  const entries: Parameters<TranscriptSink["addTranscriptEntry"]>[0][] = [];
  const flow: [string, Record<string, unknown>][] = [];
  const traced: [string, unknown][] = [];
  const errors: unknown[][] = [];
  const sink: TranscriptSink = {
    addTranscriptEntry: (e) => entries.push(e),
    setInterimText: (t) => writes.push(`interimText=${t}`),
    setInterimTranscript: (s, t) => writes.push(`${s}=${t}`),
  };
  const assembly = createTranscriptAssembly({
    sink: () => sink,
    now: () => Date.now(),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    flow: (phase, fields = {}) => flow.push([phase, fields]),
    trace: (event, extra) => traced.push([event, extra]),
    console: { error: (...args: unknown[]) => errors.push(args) },
  });
  const on = (speaker: Speaker, ...events: LiveEvent[]) => events.forEach((e) => assembly.handle(e, speaker));
  const final = (text: string, confidence = 0.8): LiveEvent => ({ kind: "final", text, confidence });
  const interim = (text: string): LiveEvent => ({ kind: "interim", text });
  return { assembly, writes, entries, flow, traced, errors, on, final, interim, phases: () => flow.map(([p]) => p) };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe("interim throttle", () => {
  it("publishes only the newest interim of a 120 ms window, once, when it ends", () => {
    const t = setup();
    t.on("interviewer", t.interim("how"));
    vi.advanceTimersByTime(40);
    t.on("interviewer", t.interim("how do"));
    vi.advanceTimersByTime(40);
    t.on("interviewer", t.interim("how do you"));
    expect(t.writes).toEqual([]);
    vi.advanceTimersByTime(40);
    expect(t.writes).toEqual(["interimText=how do you", "interviewer=how do you"]);
    vi.advanceTimersByTime(500);
    expect(t.writes).toHaveLength(2);
  });

  it("throttles each speaker on its own", () => {
    const t = setup();
    t.on("interviewer", t.interim("tell me"));
    vi.advanceTimersByTime(60);
    t.on("user", t.interim("sure"));
    vi.advanceTimersByTime(60);
    expect(t.writes).toEqual(["interimText=tell me", "interviewer=tell me"]);
    vi.advanceTimersByTime(60);
    expect(t.writes.slice(2)).toEqual(["interimText=sure", "user=sure"]);
  });

  it("a final clears the interim still waiting, and the interim shown", () => {
    const t = setup();
    t.on("user", t.interim("we could"));
    t.on("user", t.final("we could use a map"));
    vi.advanceTimersByTime(500);
    expect(t.writes).toEqual(["interimText=", "user="]);
    expect(t.entries.map((e) => e.text)).toEqual(["we could use a map"]);
  });

  it("an utterance end shows the latest interim at once and makes no entry", () => {
    const t = setup();
    t.on("interviewer", t.interim("so tell me"), { kind: "utterance_end", lastWordEnd: 2 });
    expect(t.writes).toEqual(["interimText=so tell me", "interviewer=so tell me"]);
    expect(t.entries).toEqual([]);
    expect(t.phases()).toEqual(["deepgram.utterance_end"]);
  });
});

describe("finals", () => {
  it("become entries stamped with when they were first heard, a question when they hold a question mark", () => {
    const t = setup();
    t.on("interviewer", t.final("  How would you scale it?  ", 0.7));
    expect(t.entries).toEqual([
      { text: "How would you scale it?", speaker: "interviewer", timestamp: 1_000_000, isQuestion: true, confidence: 0.7, keywords: [] },
    ]);
    t.on("user", t.final("by sharding"));
    expect(t.entries[1]).toMatchObject({ speaker: "user", isQuestion: false, keywords: [] });
  });

  it.each([
    ["the same words within 2 s", "how do you scale it", 2000, "How do you scale it?", false],
    ["the same words after 3 s", "how do you scale it", 3000, "How do you scale it?", true],
    ["a part of the last final within 2.5 s", "how do you scale it", 2400, "scale it", false],
    ["a part of the last final at 2.5 s", "how do you scale it", 2500, "scale it", true],
    ["a longer final that contains the last one", "scale it", 1000, "how do you scale it", true],
    ["different words", "how do you scale it", 100, "what about caching", true],
  ])("%s: added %s", (_name, first, gapMs, second, added) => {
    const t = setup();
    t.on("interviewer", t.final(first));
    vi.advanceTimersByTime(gapMs);
    t.on("interviewer", t.final(second));
    expect(t.entries.length).toBe(added ? 2 : 1);
    if (!added) expect(t.phases()).toContain("deepgram.transcript_duplicate_skipped");
  });

  it("a dropped final does not become the one later finals are compared with", () => {
    const t = setup();
    t.on("user", t.final("how do you scale it"));
    vi.advanceTimersByTime(2000);
    t.on("user", t.final("scale it"));
    vi.advanceTimersByTime(1000);
    // 3 s after the kept final: "scale it" is no longer a repeat.
    t.on("user", t.final("scale it"));
    expect(t.entries.map((e) => e.text)).toEqual(["how do you scale it", "scale it"]);
  });

  it("one speaker's last final does not drop the other speaker's", () => {
    const t = setup();
    t.on("interviewer", t.final("tell me about yourself"));
    t.on("user", t.final("tell me about yourself"));
    expect(t.entries.map((e) => e.speaker)).toEqual(["interviewer", "user"]);
  });

  it("an empty final does nothing, not even clearing the interim", () => {
    const t = setup();
    t.on("user", t.final("   "));
    expect(t.writes).toEqual([]);
    expect(t.entries).toEqual([]);
  });

  it("keeps the last finals across a stop, so a repeat after a quick restart is dropped", () => {
    const t = setup();
    t.on("user", t.final("we could use a queue"));
    t.on("user", t.interim("and then"));
    t.assembly.reset();
    vi.advanceTimersByTime(500);
    expect(t.writes).toEqual(["interimText=", "user=", "interimText=", "user=", "interimText=", "interviewer="]);
    t.on("user", t.final("we could use a queue"));
    expect(t.entries).toHaveLength(1);
  });
});

describe("timing records", () => {
  it("measures from the latest speech start of either speaker, and only once there is one", () => {
    const t = setup();
    t.on("user", t.final("hello"));
    expect(t.flow[0]).toEqual(["deepgram.transcript_final", { speaker: "user", chars: 5, confidence: 0.8 }]);
    t.on("user", { kind: "speech_started", timestamp: 0 });
    vi.advanceTimersByTime(700);
    t.on("interviewer", { kind: "speech_started", timestamp: 0 });
    vi.advanceTimersByTime(900);
    t.on("interviewer", { kind: "utterance_end", lastWordEnd: 0 }, t.final("why us?", 0.5));
    expect(t.flow.slice(1)).toEqual([
      ["deepgram.utterance_end", { speaker: "interviewer", msSinceSpeechStart: 900 }],
      ["deepgram.transcript_final", { speaker: "interviewer", chars: 7, confidence: 0.5, msSinceSpeechStart: 900 }],
    ]);
  });

  it("traces the interviewer's speech start, utterance end and final, not the user's", () => {
    const t = setup();
    for (const speaker of ["user", "interviewer"] as const) {
      t.on(speaker, { kind: "speech_started", timestamp: 0 }, { kind: "utterance_end", lastWordEnd: 0 }, t.final(`${speaker} words`));
    }
    expect(t.traced).toEqual([
      ["interviewer-speech-started", undefined],
      ["interviewer-utterance-end", undefined],
      ["interviewer-final", { chars: 17 }],
    ]);
  });

  it("every event counts as a message, a proxy error only goes to the console", () => {
    const t = setup();
    expect(t.assembly.lastMessageAt("user")).toBe(0);
    vi.advanceTimersByTime(10);
    t.on("user", { kind: "ignore" });
    expect(t.assembly.lastMessageAt("user")).toBe(1_000_010);
    expect(t.assembly.lastMessageAt("interviewer")).toBe(0);
    t.on("interviewer", { kind: "proxy_error", message: "boom" });
    expect(t.errors).toEqual([["[Deepgram/interviewer] proxy:", "boom"]]);
    expect(t.assembly.lastMessageAt("interviewer")).toBe(1_000_010);
    expect(t.entries).toEqual([]);
  });
});

describe("normalizeFinal", () => {
  it.each([
    ["How do you scale it?", "how do you scale it"],
    ["  Naïve   Bayes, über-fast! ", "naïve bayes überfast"],
    ["日本語 テスト。", "日本語 テスト"],
    ["?!", ""],
  ])("%j → %j", (text, normal) => {
    expect(normalizeFinal(text)).toBe(normal);
  });
});

describe("an utterance belongs to the time it was spoken", () => {
  // The interviewer's question is first heard at 10 s, its audio ends at 12 s and its final
  // arrives at 12.8 s; the next question is heard from 16 s. The answer key is pressed at
  // the offsets users press it at, before the final and after it.
  const QUESTION = "how do you handle pressure at work";
  const NEXT = "why do you want to work here";
  const AUDIO_END = 12_000;

  function call(pressOffsetMs: number) {
    let transcript: TranscriptEntry[] = [];
    let checkpoint = 0;
    let interim = "";
    let ids = 0;
    const sink: TranscriptSink = {
      addTranscriptEntry: (e) => (transcript = appendTranscriptEntry(transcript, e, checkpoint, () => `e${ids++}`)),
      setInterimText: () => undefined,
      setInterimTranscript: (speaker, text) => {
        if (speaker === "interviewer") interim = text;
      },
    };
    const assembly = createTranscriptAssembly({
      sink: () => sink,
      now: () => Date.now(),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      flow: () => undefined,
      trace: () => undefined,
      console: { error: () => undefined },
    });
    const start = Date.now();
    const focusNow = () => chooseAnswerFocus({ transcript, checkpoint, interim, recentTranscript: "", hasScreenshots: false });
    const timeline: [number, () => void][] = [
      [0, () => assembly.handle({ kind: "interim", text: "tell me about" }, "interviewer")],
      [1_500, () => assembly.handle({ kind: "final", text: "tell me about yourself", confidence: 0.9 }, "interviewer")],
      [3_000, () => (checkpoint = Date.now())],
      [10_000, () => assembly.handle({ kind: "interim", text: "how do you" }, "interviewer")],
      [11_000, () => assembly.handle({ kind: "interim", text: "how do you handle pressure" }, "interviewer")],
      [11_900, () => assembly.handle({ kind: "interim", text: QUESTION }, "interviewer")],
      [12_800, () => assembly.handle({ kind: "final", text: QUESTION, confidence: 0.9 }, "interviewer")],
      [16_000, () => assembly.handle({ kind: "interim", text: "why do you" }, "interviewer")],
      [18_000, () => assembly.handle({ kind: "final", text: NEXT, confidence: 0.9 }, "interviewer")],
    ];
    let asked = "";
    const press = AUDIO_END + pressOffsetMs;
    timeline.push([
      press,
      () => {
        asked = focusNow();
        checkpoint = Date.now();
      },
    ]);
    timeline.sort((a, b) => a[0] - b[0]);
    for (const [at, step] of timeline) {
      vi.advanceTimersByTime(start + at - Date.now());
      step();
    }
    vi.advanceTimersByTime(1_000);
    return { asked, next: focusNow() };
  }

  it.each<[number, string]>([
    [-300, "how do you handle pressure"],
    [300, QUESTION],
    [500, QUESTION],
    [700, QUESTION],
    [1_000, QUESTION],
    [1_700, QUESTION],
  ])("pressed %i ms after the audio ends: asks %j, and the next question stands alone", (offset, asked) => {
    const seen = call(offset);
    expect(seen).toEqual({ asked, next: NEXT });
  });
});
