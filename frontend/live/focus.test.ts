import { describe, expect, it } from "vitest";
import {
  appendInterviewerInterim,
  buildCurrentInterviewerQuestion,
  buildCurrentLiveQuestion,
  buildVisibleLiveTranscript,
  chooseAnswerFocus,
  detectQuestionShape,
  extractFocusQuestion,
  extractInterviewerInterim,
  extractLiveInterim,
  formatTranscriptSince,
  getInterviewerArcSince,
  getLatestInterviewerTurnText,
  joinArcWithInterim,
  NO_QUESTION_FOCUS,
  normalizeFocusFingerprint,
  SCREENSHOT_FOCUS_QUESTION,
} from "./focus";

let ids = 0;
const e = (speaker: string, text: string, timestamp: number) => ({ id: `e${ids++}`, speaker, text, timestamp });

describe("question shape", () => {
  it.each([
    // text, score, is a question
    ["What is a closure in javascript", 1, true], // 0.5 + 0.2 + 0.55 + 0.45, capped
    ["Reverse a linked list", 0.25, false],
    ["Can you reverse a linked list?", 1, true],
    ["How would you design a url shortener", 1, true],
    ["okay so", 0, false], // under 10 characters
    ["we use a load balancer here", 0.55, true], // system design alone
    ["the weather is nice today", 0, false],
    ["components", 0.55, true], // both a technology and a concept word
    ["tell me about the project...", 1, true],
    ["Candidates should bring", 0, false], // "can" is not an opener inside a word
    ["Write it using python", 1, true],
    ["algorithms are fun and good", 0, false], // whole words only
    ["our   distributed\n\tsharding setup", 0.55, true],
    ["notes on the system", 0.1, false],
    ["abcdefghij", 0, false], // 10 characters may be a question, this one is not
    ["why is it?", 1.0, true], // exactly 10 characters
  ])("%j scores %d", (text, score, isQuestion) => {
    const shape = detectQuestionShape(text);
    expect(shape.score).toBeCloseTo(score, 6);
    expect(shape.isQuestion).toBe(isQuestion);
  });

  it("collapses white space in the text it returns", () => {
    expect(detectQuestionShape("  what   is\n a  closure ").text).toBe("what is a closure");
  });
});

describe("fingerprints and focus", () => {
  it.each([
    ["What is a REST API?", "what is a rest api"],
    ["what is a rest api", "what is a rest api"],
    ["What's a REST API?", "what s a rest api"],
    ["Ça   marche, où?", "ça marche où"],
    ["?!", ""],
  ])("%j → %j", (text, fp) => {
    expect(normalizeFocusFingerprint(text)).toBe(fp);
  });

  it("a focus longer than 6000 characters keeps its end", () => {
    const text = `${"a".repeat(3000)} ${"b".repeat(3999)} end?`;
    const focus = extractFocusQuestion(text);
    expect(focus).toHaveLength(6000);
    expect(focus.endsWith("end?")).toBe(true);
    expect(extractFocusQuestion("  short \n question ")).toBe("short question");
  });
});

describe("interviewer arc", () => {
  const t = [
    e("interviewer", "old question", 100),
    e("user", "old answer", 200),
    e("interviewer", " so tell me ", 300),
    e("user", "hmm", 350),
    e("interviewer", "", 360),
    e("interviewer", "about\nyour   last project", 400),
  ];

  it("joins the interviewer's entries after the checkpoint", () => {
    expect(getInterviewerArcSince(t, 250)).toBe("so tell me about your last project");
    expect(getInterviewerArcSince(t, 0)).toBe("old question so tell me about your last project");
    expect(getInterviewerArcSince(t, 300)).toBe("about your last project"); // later than, not at
    expect(getInterviewerArcSince(t, 500)).toBe("");
  });

  it("a 7000-character arc yields its last 6000 characters", () => {
    const long = Array.from({ length: 70 }, (_, i) => e("interviewer", `${String(i).padStart(2, "0")}${"x".repeat(97)}`, i + 1));
    const full = long.map((x) => x.text).join(" ");
    const arc = getInterviewerArcSince(long);
    expect(arc).toBe(full.slice(-6000).trim());
    expect(arc.length).toBeLessThanOrEqual(6000);
  });
});

describe("latest interviewer turn", () => {
  it("stops at the newest user entry even when older interviewer entries are after the checkpoint", () => {
    const t = [e("interviewer", "first part", 1000), e("user", "ok", 2000), e("interviewer", "second part", 3000)];
    expect(getLatestInterviewerTurnText(t, 40, 45_000, 500)).toBe("second part");
  });

  it("a silence of more than 45 seconds ends the turn", () => {
    const t = [e("interviewer", "before the pause", 0), e("interviewer", "after the pause", 46_000)];
    expect(getLatestInterviewerTurnText(t)).toBe("after the pause");
    const close = [e("interviewer", "one", 0), e("interviewer", "two", 45_000)];
    expect(getLatestInterviewerTurnText(close)).toBe("one two");
  });

  it("the checkpoint, the segment limit and other speakers", () => {
    const t = [e("interviewer", "answered", 100), e("system", "note", 150), e("interviewer", "a", 200), e("interviewer", "b", 300)];
    expect(getLatestInterviewerTurnText(t, 40, 45_000, 100)).toBe("a b");
    expect(getLatestInterviewerTurnText(t, 1)).toBe("b");
    expect(getLatestInterviewerTurnText(t)).toBe("answered a b");
  });
});

describe("recent transcript", () => {
  it("labels lines with the speaker as stored", () => {
    const t = [e("interviewer", "hello", 1), e("user", "hi there", 2)];
    expect(formatTranscriptSince(t)).toBe("[interviewer]: hello\n[user]: hi there");
    expect(formatTranscriptSince(t, 1)).toBe("[user]: hi there");
  });

  it("a checkpoint later than every entry gives the last 24 entries, not an empty text", () => {
    const t = Array.from({ length: 30 }, (_, i) => e("user", `line ${i}`, i));
    const text = formatTranscriptSince(t, 1000);
    expect(text.split("\n")).toHaveLength(24);
    expect(text.startsWith("[user]: line 6\n")).toBe(true);
  });

  it("drops old lines 12 per cent at a time, then cuts to the limit", () => {
    const t = Array.from({ length: 100 }, (_, i) => e("interviewer", `${i}`.padEnd(90, "."), i));
    const text = formatTranscriptSince(t, 0, 8000);
    // 100 lines of 105 characters: drops of 12, 11 and 10 leave 67 lines, 7101 characters.
    const lines = text.split("\n");
    expect(lines).toHaveLength(67);
    expect(lines[0].startsWith("[interviewer]: 33")).toBe(true);
    expect(text).toHaveLength(7101);
    // Four huge lines are never dropped; the text is cut instead.
    const huge = Array.from({ length: 4 }, (_, i) => e("user", "y".repeat(5000), i));
    expect(formatTranscriptSince(huge)).toHaveLength(8000);
  });

  it("2000 entries without a question stay within the limit", () => {
    const t = Array.from({ length: 2000 }, (_, i) => e(i % 2 ? "user" : "interviewer", "we talked about the weather and lunch", i));
    expect(formatTranscriptSince(t).length).toBeLessThanOrEqual(8000);
    expect(getInterviewerArcSince(t).length).toBeLessThanOrEqual(6000);
    expect(detectQuestionShape(getInterviewerArcSince(t)).isQuestion).toBe(false);
  });
});

describe("interim lines", () => {
  it.each([
    ["[Them]: what about caching", "what about caching"],
    ["  [INTERVIEWER]:no space  ", "no space"],
    ["[You]: my words", ""],
    ["plain words", ""],
    ["[Them] missing colon", ""],
  ])("interviewer interim of %j is %j", (line, words) => {
    expect(extractInterviewerInterim(line)).toBe(words);
  });

  it.each([
    ["[Them]: hi", { speaker: "interviewer", text: "hi" }],
    ["[interviewer]: hi", { speaker: "interviewer", text: "hi" }],
    ["[You]: me", { speaker: "user", text: "me" }],
    ["[candidate]:  me too ", { speaker: "user", text: "me too" }],
    ["no label at all", { speaker: "user", text: "no label at all" }],
    ["[Them]:   ", null],
    ["   ", null],
  ])("live interim of %j", (line, interim) => {
    expect(extractLiveInterim(line)).toEqual(interim);
  });
});

describe("current question", () => {
  it.each([
    // parts, interim, result
    [["tell me about"], "tell me about your last project", "tell me about your last project"],
    [["Tell me about your last project"], "your last project", "Tell me about your last project"],
    [["first question"], "second thing", "first question second thing"],
    [[], "only interim", "only interim"],
    [["same", "SAME", "other"], "", "same other"],
    [["  spaced   out "], "", "spaced out"],
  ])("parts %j with interim %j", (parts, interim, result) => {
    const entries = parts.map((text, i) => e("interviewer", text, i));
    expect(buildCurrentInterviewerQuestion({ interviewerEntries: entries, interviewerInterim: interim })).toBe(result);
  });

  it("falls back when nothing is said", () => {
    expect(buildCurrentInterviewerQuestion({ interviewerEntries: [], fallback: "  earlier  " })).toBe("earlier");
  });

  it("the live question takes both speakers and a live interim", () => {
    const entries = [e("interviewer", "how do you", 1), e("system", "ignored", 2), e("user", "test   it", 3)];
    expect(buildCurrentLiveQuestion({ entries, liveInterim: { speaker: "user", text: " test  it   now " } })).toBe(
      "how do you test it now",
    );
  });
});

describe("visible transcript", () => {
  const t = [e("interviewer", "q1", 1), e("user", "a1", 2), e("system", "x", 3), e("interviewer", "q2", 4)];

  it("rows, labels and interim rows by speaker", () => {
    const rows = buildVisibleLiveTranscript({
      transcript: t,
      interimTranscript: { interviewer: " more ", user: "" },
      now: 99,
    });
    expect(rows.map((r) => [r.text, r.label, r.interim])).toEqual([
      ["q1", "Interviewer", false],
      ["a1", "You", false],
      ["q2", "Interviewer", false],
      ["more", "Interviewer", true],
    ]);
    expect(rows[3]).toMatchObject({ id: "interim-interviewer", time: 99 });
  });

  it("an interim map of empty texts adds no row even with a live interim", () => {
    const rows = buildVisibleLiveTranscript({
      transcript: t,
      interimTranscript: { interviewer: "", user: " " },
      liveInterim: { speaker: "user", text: "typed" },
    });
    expect(rows.every((r) => !r.interim)).toBe(true);
    const live = buildVisibleLiveTranscript({
      transcript: t,
      liveInterim: { speaker: "user", text: "typed" },
      maxRows: 2,
    });
    expect(live.map((r) => r.text)).toEqual(["q2", "typed"]);
  });
});

describe("joining the arc and the interim", () => {
  it.each([
    ["", "", ""],
    ["arc", "", "arc"],
    ["", "interim", "interim"],
    ["how do you scale it", "Scale It", "how do you scale it"],
    ["how do you", "how do you scale it", "how do you scale it"],
    ["how do   you", "scale it", "how do you scale it"],
  ])("%j + %j", (arc, interim, joined) => {
    expect(joinArcWithInterim(arc, interim)).toBe(joined);
  });

  it.each([
    ["", "  ", ""],
    ["", "now", "[interviewer]: now"],
    ["[user]: hi", "now", "[user]: hi\n[interviewer]: now"],
    ["[interviewer]: and NOW", "now", "[interviewer]: and NOW"],
  ])("transcript %j with interim %j", (transcript, interim, result) => {
    expect(appendInterviewerInterim(transcript, interim)).toBe(result);
  });
});

describe("choosing the focus", () => {
  const base = { checkpoint: 0, interim: "", recentTranscript: "", hasScreenshots: false };

  it("the arc since the checkpoint joined with the interim", () => {
    const transcript = [e("interviewer", "old", 1), e("interviewer", "how would you", 5)];
    expect(chooseAnswerFocus({ ...base, transcript, checkpoint: 2, interim: "how would you cache it" })).toBe("how would you cache it");
  });

  it("with nothing said: the screenshot question, else the user's words, the interim, the transcript, the fixed text", () => {
    const said = [e("interviewer", "answered", 1), e("user", " my last words ", 2)];
    expect(chooseAnswerFocus({ ...base, transcript: said, checkpoint: 5, hasScreenshots: true })).toBe(SCREENSHOT_FOCUS_QUESTION);
    expect(chooseAnswerFocus({ ...base, transcript: said, checkpoint: 5 })).toBe("my last words");
    expect(chooseAnswerFocus({ ...base, transcript: [], recentTranscript: " [user]: x " })).toBe("[user]: x");
    expect(chooseAnswerFocus({ ...base, transcript: [] })).toBe(NO_QUESTION_FOCUS);
  });
});
