import { describe, expect, it } from "vitest";
import { overlayKeyAction, type KeyContext } from "./overlayKeys";
import { keyCapParts, mergeChords } from "./layout/keyCaps";
import { resizeBounds } from "./layout/ResizeHandles";
import {
  deriveLiveView,
  entriesAfter,
  entryTurns,
  formatPinnedQuestions,
  formatSessionTime,
  sessionLabel,
  THREAD_SEPARATOR,
} from "./liveView";

const ctx = (extra: Partial<KeyContext> = {}): KeyContext => ({
  mac: false,
  moveMode: false,
  endDialogOpen: false,
  saving: false,
  screenshotSupported: true,
  focusOnControl: false,
  focusInTextField: false,
  ...extra,
});

/** "ctrl+alt+KeyA": modifiers then the code; key defaults to the code's character. */
function key(spec: string, extra: { key?: string; repeat?: boolean } = {}) {
  const parts = spec.split("+");
  const code = parts.pop()!;
  const has = (m: string) => parts.includes(m);
  return {
    code,
    key: extra.key ?? (code.startsWith("Key") ? code.slice(3).toLowerCase() : code),
    ctrlKey: has("ctrl"),
    altKey: has("alt"),
    shiftKey: has("shift"),
    metaKey: has("meta"),
    repeat: extra.repeat ?? false,
  };
}

describe("keys in the overlay", () => {
  it.each([
    ["ctrl+alt+KeyM", ctx(), { type: "toggle-move-mode" }],
    ["ctrl+alt+KeyA", ctx(), { type: "dispatch", command: { action: "answer" } }],
    ["ctrl+alt+KeyP", ctx(), { type: "dispatch", command: { action: "toggle-pointer-passthrough" } }],
    ["ctrl+alt+shift+ArrowUp", ctx(), { type: "dispatch", command: { action: "scroll-answer", direction: "up" } }],
    ["ctrl+alt+shift+KeyI", ctx(), { type: "dispatch", command: { action: "scroll-answer", direction: "down" } }],
    ["ctrl+alt+shift+KeyH", ctx(), { type: "dispatch", command: { action: "history-nav", direction: "prev" } }],
    ["ctrl+alt+Numpad3", ctx(), { type: "size", mode: "stealth" }],
    ["ctrl+alt+Digit4", ctx(), { type: "dispatch", command: { action: "category-answer", category: "system-design" } }],
    ["ctrl+alt+ArrowLeft", ctx(), { type: "dispatch", command: { action: "snap-overlay", edge: "left" } }],
    ["ctrl+alt+ArrowLeft", ctx({ moveMode: true }), { type: "nudge", dx: -16, dy: 0 }],
    ["shift+ArrowDown", ctx({ moveMode: true }), { type: "nudge", dx: 0, dy: 48 }],
    ["Escape", ctx({ moveMode: true }), { type: "leave-move-mode" }],
    ["ctrl+alt+NumpadSubtract", ctx(), { type: "dispatch", command: { action: "adjust-opacity", delta: -10 } }],
    ["ctrl+alt+Equal", ctx(), { type: "dispatch", command: { action: "adjust-opacity", delta: 10 } }],
    ["Enter", ctx(), { type: "answer" }],
    ["Enter", ctx({ focusOnControl: true }), null],
    ["Enter", ctx({ focusInTextField: true }), null],
    ["ctrl+Enter", ctx({ focusInTextField: true }), { type: "answer" }],
    ["shift+Enter", ctx(), null],
    ["ctrl+shift+KeyC", ctx(), { type: "copy" }],
    ["ctrl+KeyX", ctx(), { type: "clear" }],
    ["ctrl+KeyX", ctx({ focusInTextField: true }), null],
    ["PrintScreen", ctx(), { type: "dispatch", command: { action: "screenshot" } }],
    ["ctrl+shift+KeyS", ctx({ screenshotSupported: false }), { type: "swallow" }],
    ["ctrl+shift+KeyP", ctx(), { type: "pin" }],
    ["ctrl+shift+KeyH", ctx(), { type: "cycle-size" }],
    ["ctrl+shift+KeyY", ctx(), { type: "toggle-questions" }],
    ["ctrl+PageDown", ctx(), { type: "history", direction: "next" }],
    ["ctrl+shift+KeyL", ctx(), { type: "toggle-pause" }],
    ["ctrl+Comma", ctx(), { type: "toggle-controls" }],
    ["ctrl+BracketLeft", ctx(), { type: "text-size", delta: -1 }],
    ["ctrl+shift+KeyQ", ctx(), { type: "end-session" }],
    ["Escape", ctx({ endDialogOpen: true }), { type: "close-end-dialog" }],
    ["Escape", ctx({ endDialogOpen: true, saving: true }), null],
    ["KeyA", ctx(), null],
    // On a Mac the chord is Cmd+Option, the scroll chord Ctrl+Option+Cmd.
    ["meta+alt+KeyA", ctx({ mac: true }), { type: "dispatch", command: { action: "answer" } }],
    ["ctrl+alt+KeyA", ctx({ mac: true }), null],
    ["ctrl+alt+meta+ArrowUp", ctx({ mac: true }), { type: "dispatch", command: { action: "scroll-answer", direction: "up" } }],
    ["meta+Comma", ctx({ mac: true }), { type: "toggle-controls" }],
  ])("%s", (spec, context, expected) => {
    const k = key(spec, spec.endsWith("Escape") ? { key: "Escape" } : spec.endsWith("Enter") ? { key: "Enter" } : {});
    expect(overlayKeyAction(k, context)).toEqual(expected);
  });

  it("a held Enter answers once", () => {
    expect(overlayKeyAction(key("Enter", { key: "Enter", repeat: true }), ctx())).toBeNull();
  });
});

describe("key caps", () => {
  it.each([
    ["Ctrl+Alt+A", [["Ctrl", "Alt", "A"]]],
    ["⌘⌥A", [["Cmd", "Opt", "A"]]],
    ["⌃⌥⌘↑", [["Ctrl", "Opt", "Cmd", "↑"]]],
    ["Ctrl+Alt+←→", [["Ctrl", "Alt", "←", "→"]]],
    [
      "Ctrl+Alt+− / Ctrl+Alt+=",
      [
        ["Ctrl", "Alt", "−"],
        ["Ctrl", "Alt", "="],
      ],
    ],
    ["Enter", [["Enter"]]],
    [
      "Ctrl+[ / Ctrl+]",
      [
        ["Ctrl", "["],
        ["Ctrl", "]"],
      ],
    ],
  ])("%s", (text, expected) => {
    expect(keyCapParts(text)).toEqual(expected);
  });

  it("merges guide chords that share their modifiers", () => {
    expect(mergeChords(["Ctrl+Alt+Shift+U", "Ctrl+Alt+Shift+I"])).toBe("Ctrl+Alt+Shift+U/I");
    expect(mergeChords(["Ctrl+Alt+Left", "Ctrl+Alt+Right", "Ctrl+Alt+Up", "Ctrl+Alt+Down"])).toBe("Ctrl+Alt+Left/Right/Up/Down");
    expect(mergeChords(["Ctrl+Alt+Shift+U", "Ctrl+Alt+Shift+Down"])).toBe("Ctrl+Alt+Shift+U/Down");
    expect(mergeChords(["Ctrl+Alt+Minus", "Ctrl+Alt+Shift+Equal"])).toBe("Ctrl+Alt+Minus / Ctrl+Alt+Shift+Equal");
  });
});

describe("resizing from a handle", () => {
  const start = { width: 1040, height: 560, x: 400, y: 200 };
  it.each([
    ["e", 100, 0, { width: 1140, height: 560, x: 400, y: 200 }],
    ["w", -50, 0, { width: 1090, height: 560, x: 350, y: 200 }],
    // Past the minimum the right edge stays where it was.
    ["w", 900, 0, { width: 480, height: 560, x: 960, y: 200 }],
    ["n", 0, 400, { width: 1040, height: 320, x: 400, y: 440 }],
    ["se", 10.4, 20.6, { width: 1050, height: 581, x: 400, y: 200 }],
    ["nw", -10, -10, { width: 1050, height: 570, x: 390, y: 190 }],
  ] as const)("%s by (%d, %d)", (edge, dx, dy, expected) => {
    expect(resizeBounds(edge, start, dx, dy)).toEqual(expected);
  });
});

describe("the live view", () => {
  const entry = (speaker: string, text: string, timestamp: number) => ({
    id: `${speaker}${timestamp}`,
    speaker,
    text,
    timestamp,
    isQuestion: false,
    confidence: 1,
    keywords: [],
  });
  const session = {
    transcript: [entry("interviewer", "Earlier chat", 10), entry("user", "Hi", 20), entry("interviewer", "How do  you scale reads?", 30)],
    interimTranscript: { interviewer: " and writes " },
    interimText: "",
    lastAnswerTimestamp: 25,
  };

  it.each([
    ["nothing seen yet: every entry", null, ["interviewer10", "user20", "interviewer30"]],
    ["after the seen entry", "user20", ["interviewer30"]],
    ["the newest seen: none", "interviewer30", []],
    ["the seen entry dropped by the store: every entry kept", "user5", ["interviewer10", "user20", "interviewer30"]],
  ])("new speech, %s", (_what, seen, ids) => {
    expect(entriesAfter(session.transcript, seen).map((e) => e.id)).toEqual(ids);
  });

  it("builds the question, the recent lines and the rows from the store", () => {
    const view = deriveLiveView(session, "interviewer10", 99);
    expect(view.interviewerInterim).toBe("and writes");
    expect(view.interviewerArc).toBe("How do you scale reads?");
    expect(view.liveQuestion).toBe("How do you scale reads? and writes");
    // Lines of five characters or less ("[You]: Hi" is longer) stay; the interim is the last line.
    expect(view.recentText).toBe("[You]: Hi\n[Interviewer]: How do you scale reads?\n[Interviewer]: and writes");
    expect(view.visibleTranscript.map((r) => [r.label, r.text, r.interim])).toEqual([
      ["Interviewer", "and writes", true],
      ["Interviewer", "How do you scale reads?", false],
      ["You", "Hi", false],
      ["Interviewer", "Earlier chat", false],
    ]);
  });

  it("a final that came after the answer but was spoken before it is not the live question", () => {
    // Answered at 25 while "How do you scale reads?" (heard from 24) was interim; its final
    // came after the answer, so it is new to the screen but belongs to the answered question.
    const late = { ...session, transcript: [entry("interviewer", "How do you scale reads?", 24)], interimTranscript: { interviewer: "" } };
    const view = deriveLiveView(late, null, 99);
    expect([view.interviewerArc, view.liveQuestion]).toEqual(["", ""]);
  });

  it.each([
    [{ company: "Acme", jobRole: "" }, "Acme"],
    [{ company: " Acme ", jobRole: "Staff Engineer" }, "Acme · Sta…"],
    [{ company: "", jobRole: "" }, "Live inter…"],
  ])("session label of %j", (config, label) => {
    expect(sessionLabel(config)).toBe(label);
  });

  it.each([
    [0, "00:00"],
    [754, "12:34"],
    [3600, "1:00:00"],
    [36_061, "10:01:01"],
  ])("%d seconds read %s", (s, text) => {
    expect(formatSessionTime(s)).toBe(text);
  });

  it("pins and threads", () => {
    expect(
      formatPinnedQuestions([
        { id: "p", question: "Q", answer: "A", screenshots: ["s", "t"] },
        { id: "r", question: "R", screenshots: [] },
      ]),
    ).toEqual(["Pinned 1: Q\nAnswer: A\nScreenshots attached: 2", "Pinned 2: R"]);
    const turns = entryTurns({
      id: "e",
      question: "Q",
      answer: `one${THREAD_SEPARATOR}  ${THREAD_SEPARATOR}two`,
      screenshots: [],
      timestamp: "",
    });
    expect(turns.map((t) => [t.question, t.answer])).toEqual([
      ["Q", "one"],
      ["", "two"],
    ]);
  });
});
