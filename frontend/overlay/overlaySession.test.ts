import { describe, expect, it, vi } from "vitest";
import type { PersistStorage } from "zustand/middleware";
import { createInterviewStore } from "../live/interviewStore";
import { MAX_TRANSCRIPT_ENTRIES } from "../live/transcript";
import { capClientQaHistoryForApi, capLiveScreenshots, prefetchQuestionSimilarity } from "../live/useAIAssistant";
import { SPEAKING_PAUSE_MS, SPECULATIVE_PREFETCH_LIMIT } from "./autoPrefetch";
import { createOverlayStore } from "./overlayStore";
import { createOverlaySession, DEFAULT_FOCUS, HOLD_REFRESH_MS, SETTLE_SPEECH_MS, type AnswerRequestOptions } from "./overlaySession";
import { pendingSaveOf, putPendingSave, readPendingSaves, type PendingStorage, type SessionSnapshot } from "./sessionSave";

const nothingStored = <S>(): PersistStorage<S> => ({ getItem: () => null, setItem: () => {}, removeItem: () => {} });

interface Deferred {
  resolve(text: string): void;
}

/** A session on a manual clock, with an answer engine the test answers. */
function harness({ inHost = true, storage = undefined as PendingStorage | undefined, sessionId = "" } = {}) {
  let now = 1_000_000;
  let seq = 0;
  const timers = new Map<number, { at: number; fn: () => void }>();
  const advance = async (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      timers.delete(due[0]);
      now = due[1].at;
      due[1].fn();
    }
    now = end;
    await Promise.resolve();
  };

  const interview = createInterviewStore(nothingStored(), () => now);
  if (sessionId) interview.setState({ session: { ...interview.getState().session, id: sessionId, status: "active" } });
  const settings = createOverlayStore(nothingStored());
  const requests: AnswerRequestOptions[] = [];
  const pending: Deferred[] = [];
  let manual = false;
  const engine = {
    getSuggestion: vi.fn(async (options: AnswerRequestOptions) => {
      requests.push(options);
      if (!manual) return `Answer to: ${options.focusOverride}`;
      return new Promise<string>((resolve) => pending.push({ resolve }));
    }),
    primePrefetch: vi.fn(),
  };
  const win = {
    inHost: () => inHost,
    screenshotSupported: () => true,
    captureScreenshot: vi.fn(async () => `data:image/jpeg;base64,shot${++seq}`),
    snapshotAndHide: vi.fn(async () => {}),
    restoreOverlayBounds: vi.fn(async () => {}),
    setLiveOverlayMode: vi.fn(async () => {}),
    snapOverlay: vi.fn(async () => {}),
    nudgeLiveOverlay: vi.fn(async () => {}),
    setOverlayMousePassthrough: vi.fn(async () => {}),
    closeLiveOverlayWindows: vi.fn(async () => {}),
  };
  const flow = vi.fn();
  const saved: SessionSnapshot[] = [];
  let saveOk = true;
  const copied: string[] = [];
  const navigate = vi.fn();
  const session = createOverlaySession({
    interview,
    settings,
    window: win,
    prefetch: {
      clearAllPrefetches: vi.fn(),
      prefetchQuestionSimilarity,
      capLiveScreenshots,
      capQaHistory: capClientQaHistoryForApi,
      extraContext: () => "extra",
    },
    save: {
      storage: () => storage,
      userId: async () => "user-1",
      save: async (snapshot) => {
        saved.push(snapshot);
        // As the saver does: a failed save stays in local storage.
        if (!saveOk && storage) putPendingSave(storage, { ...snapshot, attempts: 1 });
        return saveOk
          ? { outcome: { ok: true, saved: { row: { id: snapshot.historyId }, answersPending: false } }, kept: false }
          : { outcome: { ok: false, message: "offline" }, kept: true };
      },
    },
    dispatch: vi.fn(),
    copy: async (text) => void copied.push(text),
    flow,
    newId: () => `00000000-0000-4000-8000-${String(++seq).padStart(12, "0")}`,
    now: () => now,
    timers: {
      setTimeout: (fn, ms) => {
        const id = ++seq;
        timers.set(id, { at: now + ms, fn });
        return id;
      },
      clearTimeout: (id) => void timers.delete(id as number),
    },
    answerScroller: () => null,
    nextFrame: (fn) => fn(),
    navigate,
  });
  session.setEngine(engine);
  session.setReady();

  return {
    session,
    interview,
    settings,
    engine,
    requests,
    win,
    navigate,
    flow,
    saved,
    copied,
    state: () => session.screen.getState(),
    advance,
    /** The interviewer says something (a final transcript entry). */
    say(text: string, speaker: "interviewer" | "user" = "interviewer") {
      now += 4000; // a new turn, not merged into the last one
      interview.getState().addTranscriptEntry({ text, speaker, timestamp: now, isQuestion: false, confidence: 1, keywords: [] });
    },
    manualAnswers() {
      manual = true;
    },
    finish(text: string) {
      pending.shift()!.resolve(text);
    },
    failSaves() {
      saveOk = false;
    },
    tick: (ms: number) => {
      now += ms;
    },
    now: () => now,
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("answering", () => {
  it("with no speech at all asks about general coaching", async () => {
    const h = harness();
    await h.session.answer();
    expect(h.requests[0].focusOverride).toBe(DEFAULT_FOCUS);
    expect(h.requests[0].extraContext).toBe("extra");
    expect(h.state().answered).toHaveLength(1);
    expect(h.state().thread).toEqual([
      { id: expect.any(String), question: DEFAULT_FOCUS, answer: `Answer to: ${DEFAULT_FOCUS}`, mode: undefined },
    ]);
  });

  it("two triggers within 600 ms start one answer; a regenerate is never throttled", async () => {
    const h = harness();
    h.say("How would you design a URL shortener?");
    const first = h.session.answer();
    h.tick(300);
    const second = h.session.answer();
    await Promise.all([first, second]);
    expect(h.requests).toHaveLength(1);
    h.tick(100);
    await h.session.regenerate("How would you design a URL shortener?");
    expect(h.requests).toHaveLength(2);
    expect(h.requests[1].force).toBe(true);
  });

  it("without new speech keeps the answer; anything new from the interviewer asks again", async () => {
    const h = harness();
    h.say("Tell me about yourself please");
    await h.session.answer();
    h.tick(1000);
    await h.session.answer();
    expect(h.requests).toHaveLength(1);
    expect(h.flow).toHaveBeenCalledWith("ui.overlay_answer_kept_same_focus", expect.anything());
    h.say("And what about your last project?");
    h.tick(1000);
    await h.session.answer();
    expect(h.requests).toHaveLength(2);
  });

  it("a screenshot attached after the answer is news: the same question is asked again with it", async () => {
    const h = harness();
    h.say("Solve the problem I am sharing now");
    await h.session.answer();
    h.tick(1000);
    await h.session.screenshot();
    await h.session.answer();
    expect(h.requests.map((r) => r.screenshots)).toEqual([[], ["data:image/jpeg;base64,shot2"]]);
    expect(h.state().screenshots).toEqual([]);
  });

  it("new speech stays new once the store keeps only its last 2,000 turns", async () => {
    const h = harness();
    for (let i = 0; i < MAX_TRANSCRIPT_ENTRIES; i++) h.say(`line ${i} of small talk`, "user");
    const question = "Why do you want to leave your current job?";
    h.say(question);
    await h.session.answer();
    // The answer engine moves the checkpoint; the interviewer then asks the same again.
    h.interview.getState().markQuestionAnswered();
    h.say(question);
    expect(h.interview.getState().session.transcript).toHaveLength(MAX_TRANSCRIPT_ENTRIES);
    expect(h.session.view().recentText).toBe(`[Interviewer]: ${question}`);
    expect(h.session.view().recentInterviewerCount).toBe(1);
    h.tick(1000);
    await h.session.answer();
    expect(h.requests.map((r) => r.focusOverride)).toEqual([question, question]);
  });

  it("a typed question while an answer is shown is a follow-up with the thread and the newest screenshots", async () => {
    const h = harness();
    h.say("Solve the problem on my screen");
    await h.session.screenshot();
    await h.session.answer();
    expect(h.requests[0].screenshots).toEqual(["data:image/jpeg;base64,shot1"]);
    expect(h.state().screenshots).toEqual([]);
    const first = h.state().thread[0];
    h.session.setTyped("Can you make it O(n)?");
    h.tick(1000);
    await h.session.answer();
    const follow = h.requests[1];
    expect(follow.focusOverride).toBe("Can you make it O(n)?");
    expect(follow.screenshots).toEqual(["data:image/jpeg;base64,shot1"]);
    expect(follow.sessionHistory).toEqual([
      { q: first.question, a: first.answer },
      { q: first.question, a: first.answer },
    ]);
    expect(h.state().typed).toBe("");
    expect(h.state().answered).toHaveLength(2);
  });

  it("a regenerate replaces the newest answered question instead of adding one", async () => {
    const h = harness();
    h.say("What is a closure in javascript?");
    await h.session.answer();
    h.tick(1000);
    await h.session.regenerate("What is a closure in javascript?");
    expect(h.state().answered).toHaveLength(1);
    expect(h.state().answered[0].answer).toBe("Answer to: What is a closure in javascript?");
    expect(h.state().thread).toHaveLength(1);
  });

  it("answering from the bar opens the last size", async () => {
    const h = harness();
    h.session.setMode("coding");
    h.session.modeChanged("coding", "full");
    h.session.setMode("stealth");
    h.session.modeChanged("stealth", "coding");
    await h.session.answer();
    expect(h.settings.getState().mode).toBe("coding");
  });

  it("a category goes with the request and is never kept as the same focus", async () => {
    const h = harness();
    await h.session.answer();
    h.tick(1000);
    await h.session.categoryAnswer("behavioral");
    expect(h.requests).toHaveLength(2);
    expect(h.requests[1].category).toBe("behavioral");
  });

  it("clearing keeps the checkpoint: the interviewer's question is still offered", async () => {
    const h = harness();
    h.say("How do you handle backpressure in streams?");
    expect(h.session.view().liveQuestion).toBe("How do you handle backpressure in streams?");
    h.session.clear();
    expect(h.state().thread).toEqual([]);
    expect(h.state().seenEntryId).toBe(h.interview.getState().session.transcript[0].id);
    expect(h.session.view().liveQuestion).toBe("How do you handle backpressure in streams?");
  });

  it("is ignored while paused", async () => {
    const h = harness();
    h.settings.getState().setPause(true);
    await h.session.answer();
    expect(h.requests).toHaveLength(0);
  });
});

describe("a press while the interviewer's words are still interim", () => {
  const GUESS = "tell me about a type are your disagreed with your manage";
  const SAID = "tell me about a time you disagreed with your manager";

  // The final comes while the press waits for it, or only after the answer was asked from
  // the interim (the wait ran out): the answer is asked from what there is, and the question
  // it records is the final either way.
  it.each<[string, "final" | "timeout", string]>([
    ["the final comes within the wait: the answer is asked from it", "final", SAID],
    ["the final comes late: asked from the interim, the recorded question becomes the final", "timeout", GUESS],
  ])("%s", async (_name, outcome, askedFrom) => {
    const h = harness();
    const heardAt = 1_000_000;
    h.tick(3000);
    const final = () => {
      h.interview.getState().setInterimTranscript("interviewer", "");
      h.interview
        .getState()
        .addTranscriptEntry({ text: SAID, speaker: "interviewer", timestamp: heardAt, isQuestion: false, confidence: 1, keywords: [] });
    };
    h.interview.getState().setInterimTranscript("interviewer", GUESS);
    const waits: number[] = [];
    h.session.setSpeech({
      settle: (ms) => {
        waits.push(ms);
        if (outcome === "final") final();
        return Promise.resolve(outcome);
      },
    });
    // The engine moves the checkpoint to the press, as the real one does.
    h.engine.getSuggestion.mockImplementation(async (options: AnswerRequestOptions) => {
      h.requests.push(options);
      h.interview.getState().markQuestionAnswered(options.askedAt);
      return "An answer.";
    });
    const pressedAt = h.now();
    await h.session.answer();
    expect(waits).toEqual([SETTLE_SPEECH_MS]);
    expect(h.requests.map((r) => [r.focusOverride, r.askedAt])).toEqual([[askedFrom, pressedAt]]);
    if (outcome === "timeout") {
      h.tick(400);
      final();
    }
    expect(h.state().answered.map((a) => [a.question, a.answer])).toEqual([[SAID, "An answer."]]);
    expect(h.state().thread.map((t) => t.question)).toEqual([SAID]);
    // The questions list shows the answered question once, not the guess again beside it.
    expect(h.session.currentRowText()).toBe("");
    // The words belong to the question answered, not to the next one.
    expect(h.session.view().interviewerArc).toBe("");
    h.session.openEndDialog();
    await h.session.saveAndExit();
    expect(h.saved[0].answers.map((a) => a.question)).toEqual([SAID]);
  });

  it("no prefetch starts while the press waits: the live question still holds the question being answered", async () => {
    const h = harness();
    h.interview.getState().setInterimTranscript("interviewer", "how would you design a url shortener");
    h.session.evaluateAutoPrefetch();
    let settled: (o: "final") => void = () => undefined;
    h.session.setSpeech({ settle: () => new Promise((resolve) => (settled = resolve)) });
    const answering = h.session.answer();
    h.session.evaluateAutoPrefetch();
    await h.advance(900);
    expect(h.engine.primePrefetch).not.toHaveBeenCalled();
    settled("final");
    await answering;
    expect(h.requests).toHaveLength(1);
  });

  it.each([
    ["partial", true],
    ["done", false],
  ])("an answer that ends %s is marked cut off: %s", async (phase, cutOff) => {
    const h = harness();
    h.session.setEngine({ ...h.engine, getState: () => ({ phase }) });
    h.say("What is eventual consistency?");
    await h.session.answer();
    expect(h.state().thread.map((t) => t.cutOff === true)).toEqual([cutOff]);
    expect(h.state().answered.map((a) => a.answer)).toEqual(["Answer to: What is eventual consistency?"]);
  });

  it("a typed question does not wait for the interviewer", async () => {
    const h = harness();
    h.interview.getState().setInterimTranscript("interviewer", GUESS);
    const settle = vi.fn(() => Promise.resolve("final" as const));
    h.session.setSpeech({ settle });
    h.session.setTyped("what is a closure");
    await h.session.answer();
    expect(settle).not.toHaveBeenCalled();
    expect(h.requests[0].focusOverride).toBe("what is a closure");
  });
});

describe("pins, screenshots, history and copy", () => {
  it("keeps the last five pins and one pin per question whatever its case", async () => {
    const h = harness();
    for (let i = 1; i <= 6; i++) {
      h.session.setTyped(`Question number ${i}`);
      h.session.pin();
    }
    h.session.setTyped("QUESTION NUMBER 6");
    h.session.pin();
    expect(h.state().pins.map((p) => p.question)).toEqual([
      "Question number 2",
      "Question number 3",
      "Question number 4",
      "Question number 5",
      "Question number 6",
    ]);
  });

  it("the eleventh screenshot drops the oldest", async () => {
    const h = harness();
    for (let i = 0; i < 11; i++) await h.session.screenshot();
    expect(h.state().screenshots).toHaveLength(10);
    expect(h.state().screenshots[0]).toBe("data:image/jpeg;base64,shot2");
  });

  it("walks the answered questions newest first and back to the live view", async () => {
    const h = harness();
    for (const q of ["First question here?", "Second question here?"]) {
      h.say(q);
      h.tick(1000);
      await h.session.answer();
    }
    const [older, newer] = h.state().answered;
    const nav = (d: "prev" | "next") => (h.session.historyNav(d), h.state().selectedId);
    expect(nav("prev")).toBe(newer.id);
    expect(nav("prev")).toBe(older.id);
    expect(nav("prev")).toBe(older.id);
    expect(nav("next")).toBe(newer.id);
    expect(nav("next")).toBe(null);
    expect(nav("next")).toBe(null);
  });

  it("copies the selected entry, or the thread and the streaming text joined", async () => {
    const h = harness();
    h.manualAnswers();
    const running = h.session.answer();
    h.interview.getState().setCurrentSuggestion("Partial text");
    await h.session.copy();
    h.finish("Done text");
    await running;
    h.session.historyNav("prev");
    await h.session.copy();
    expect(h.copied).toEqual(["Partial text", "Done text"]);
  });
});

describe("prefetching the question being asked", () => {
  it("while the interviewer speaks: at each pause, a limited number of times until their final", async () => {
    const h = harness();
    const interim = (text: string) => {
      h.interview.getState().setInterimTranscript("interviewer", text);
      h.session.evaluateAutoPrefetch();
    };
    const primed = () => h.engine.primePrefetch.mock.calls.map(([q]) => q);
    interim("Can you explain how");
    await h.advance(200);
    interim("Can you explain how garbage collection");
    await h.advance(SPEAKING_PAUSE_MS - 1);
    expect(primed()).toEqual([]);
    await h.advance(1);
    expect(primed()).toEqual(["Can you explain how garbage collection"]);
    const grown = ["works", "works in java", "works in java and python", "works in java and python today"].map(
      (end) => `Can you explain how garbage collection ${end}`,
    );
    for (const text of grown) {
      interim(text);
      await h.advance(SPEAKING_PAUSE_MS);
    }
    expect(primed()).toHaveLength(SPECULATIVE_PREFETCH_LIMIT);
    // Their final says what was last heard: prepared at once, and the next question has its own budget.
    h.interview.getState().setInterimTranscript("interviewer", "");
    h.say(grown[grown.length - 1]);
    h.session.evaluateAutoPrefetch();
    await h.advance(0);
    expect(primed()).toHaveLength(SPECULATIVE_PREFETCH_LIMIT + 1);
    interim("And what about reference counting in swift");
    await h.advance(SPEAKING_PAUSE_MS);
    expect(primed()).toHaveLength(SPECULATIVE_PREFETCH_LIMIT + 2);
  });

  it("once the words are final: at once, and again when a final grows the question", async () => {
    const h = harness();
    h.say("Can you explain how garbage collection works");
    h.session.evaluateAutoPrefetch();
    await h.advance(0);
    expect(h.engine.primePrefetch.mock.calls.map(([q]) => q)).toEqual(["Can you explain how garbage collection works"]);
    h.session.evaluateAutoPrefetch();
    await h.advance(0);
    expect(h.engine.primePrefetch).toHaveBeenCalledTimes(1);
    h.say("in java");
    h.session.evaluateAutoPrefetch();
    await h.advance(0);
    expect(h.engine.primePrefetch.mock.calls.map(([q]) => q)).toEqual([
      "Can you explain how garbage collection works",
      "Can you explain how garbage collection works in java",
    ]);
  });

  it("does not prefetch what is not a question", async () => {
    const h = harness();
    h.say("okay");
    h.session.evaluateAutoPrefetch();
    await h.advance(2000);
    expect(h.engine.primePrefetch).not.toHaveBeenCalled();
  });

  it("prefetches a typed question 700 ms after the last keystroke", async () => {
    const h = harness();
    h.session.setTyped("What is a mon");
    await h.advance(400);
    h.session.setTyped("What is a monad?");
    await h.advance(699);
    expect(h.engine.primePrefetch).not.toHaveBeenCalled();
    await h.advance(1);
    expect(h.engine.primePrefetch).toHaveBeenCalledWith(
      "What is a monad?",
      expect.not.objectContaining({ pinnedQuestions: expect.anything() }),
    );
  });
});

describe("commands", () => {
  it("are ignored until the screen is ready", async () => {
    const h = harness();
    h.session.screen.setState({ ready: false });
    h.session.handleCommand({ action: "answer" });
    await flush();
    expect(h.requests).toHaveLength(0);
    h.session.setReady();
    h.session.handleCommand({ action: "answer" });
    await flush();
    expect(h.requests).toHaveLength(1);
  });

  it("background strength: clamped, and while click-through is on the remembered value moves", () => {
    const h = harness();
    h.settings.getState().setOpacity(95);
    h.session.handleCommand({ action: "adjust-opacity", delta: 10 });
    expect(h.settings.getState().opacity).toBe(100);
    h.settings.getState().setNoPointerMode(true);
    const rebind = vi.fn();
    h.session.clickThroughChanged(true, rebind);
    expect(rebind).toHaveBeenCalled();
    expect(h.settings.getState().opacity).toBe(0);
    h.session.handleCommand({ action: "adjust-opacity", delta: -30 });
    expect(h.settings.getState().opacity).toBe(0);
    h.settings.getState().setNoPointerMode(false);
    h.session.clickThroughChanged(false, rebind);
    expect(h.settings.getState().opacity).toBe(70);
  });

  it("size modes drive the window: the bar snapshots, leaving it restores", async () => {
    const h = harness();
    h.session.modeChanged("coding", "full");
    h.session.modeChanged("stealth", "coding");
    h.session.modeChanged("coding", "stealth");
    await flush();
    expect(h.win.setLiveOverlayMode).toHaveBeenCalledExactlyOnceWith("coding");
    expect(h.win.snapshotAndHide).toHaveBeenCalledTimes(1);
    expect(h.win.restoreOverlayBounds).toHaveBeenCalledTimes(1);
  });

  it("leaving the bar for another size than the one before it takes that size", async () => {
    const h = harness();
    h.session.modeChanged("coding", "full");
    h.session.modeChanged("stealth", "coding");
    h.session.modeChanged("full", "stealth");
    await flush();
    expect(h.win.restoreOverlayBounds).toHaveBeenCalledTimes(1);
    expect(h.win.setLiveOverlayMode.mock.calls).toEqual([["coding"], ["full"]]);
  });

  it("font size stays within 10 and 20", () => {
    const h = harness();
    for (let i = 0; i < 12; i++) h.session.handleCommand({ action: "font-up" });
    expect(h.state().textSize).toBe(20);
  });
});

describe("ending the session", () => {
  it("saves the text written so far of an answer in progress, then resets and closes", async () => {
    const h = harness();
    h.manualAnswers();
    h.say("What is eventual consistency?");
    const running = h.session.answer();
    h.interview.getState().setCurrentSuggestion("It means replicas agree");
    h.session.openEndDialog();
    await h.session.saveAndExit();
    expect(h.saved).toHaveLength(1);
    const [snapshot] = h.saved;
    expect(snapshot.answers).toEqual([
      expect.objectContaining({ question: "What is eventual consistency?", answer: "It means replicas agree" }),
    ]);
    expect(snapshot.qnaIds[0]).toBe(snapshot.answers[0].id);
    expect(snapshot.transcript).toEqual([{ id: expect.any(String), role: "interviewer", text: "What is eventual consistency?" }]);
    expect(h.win.closeLiveOverlayWindows).toHaveBeenCalledWith("history");
    expect(h.interview.getState().session.transcript).toEqual([]);
    h.finish("late");
    await running;
  });

  it("a failed save keeps the dialog with the message; saving again reuses the row id", async () => {
    const h = harness();
    h.failSaves();
    h.session.openEndDialog();
    await h.session.saveAndExit();
    expect(h.state()).toMatchObject({ endDialogOpen: true, saving: false, saveError: "offline", saveKept: true });
    await h.session.saveAndExit();
    expect(h.saved[1].historyId).toBe(h.saved[0].historyId);
    expect(h.win.closeLiveOverlayWindows).not.toHaveBeenCalled();
    await h.session.exitSaveLater();
    expect(h.win.closeLiveOverlayWindows).toHaveBeenCalledWith("history");
  });

  it("in a browser goes to the history page", async () => {
    const h = harness({ inHost: false });
    await h.session.saveAndExit();
    expect(h.win.closeLiveOverlayWindows).not.toHaveBeenCalled();
    expect(h.navigate).toHaveBeenCalledWith("/dashboard/history");
  });
});

function memoryStorage(): PendingStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
}

describe("the session's account", () => {
  const owner = { id: "user-1", email: "ada@example.com" };
  const other = { id: "user-2", email: "bob@example.com" };

  it("signed out during the call: the call stays, and the session is kept for its account and kept current", async () => {
    const storage = memoryStorage();
    const h = harness({ storage, sessionId: "live-1" });
    h.session.accountChanged(owner);
    h.say("What is a B-tree?");
    await h.session.answer();
    expect(readPendingSaves(storage)).toEqual([]);

    h.session.accountChanged(null);
    expect(h.state().account).toEqual({ kind: "signed-out", ownerEmail: "ada@example.com" });
    expect(h.win.closeLiveOverlayWindows).not.toHaveBeenCalled();
    const kept = pendingSaveOf(storage, "live-1")!;
    expect(kept).toMatchObject({ userId: "user-1", userEmail: "ada@example.com", heldUntil: expect.any(Number) });
    expect(kept.answers.map((a) => a.question)).toEqual(["What is a B-tree?"]);
    expect(kept.transcript.map((t) => t.text)).toEqual(["What is a B-tree?"]);

    // The call goes on: what is said and answered meanwhile is kept too, under the same row.
    h.say("And a hash index?");
    await h.advance(HOLD_REFRESH_MS);
    expect(pendingSaveOf(storage, "live-1")!.transcript).toHaveLength(2);
    await h.session.answer();
    const later = pendingSaveOf(storage, "live-1")!;
    expect(later.answers).toHaveLength(2);
    expect(later.historyId).toBe(kept.historyId);
    expect(later.heldUntil).toBeGreaterThan(kept.heldUntil!);
    expect(readPendingSaves(storage)).toHaveLength(1);
  });

  it.each([
    ["its own account signs in again: notice and held copy go, the end saves into it", owner, null, "user-1"],
    ["another account signs in: the session stays kept for its own account", other, "other-account", "user-1"],
  ] as const)("%s", async (_name, next, notice, savedFor) => {
    const storage = memoryStorage();
    const h = harness({ storage, sessionId: "live-1" });
    h.session.accountChanged(owner);
    h.session.accountChanged(null);
    h.session.accountChanged(next);
    expect(h.state().account?.kind ?? null).toBe(notice);
    expect(pendingSaveOf(storage, "live-1") !== null).toBe(notice !== null);
    await h.session.saveAndExit();
    expect(h.saved.map((s) => s.userId)).toEqual([savedFor]);
  });

  it("a failed end while signed out keeps the copy held until the user leaves, then lets it be retried", async () => {
    const storage = memoryStorage();
    const h = harness({ storage, sessionId: "live-1" });
    h.failSaves();
    h.session.accountChanged(owner);
    h.session.accountChanged(null);
    h.session.openEndDialog();
    await h.session.saveAndExit();
    expect(h.state()).toMatchObject({ endDialogOpen: true, saveKept: true });
    expect(pendingSaveOf(storage, "live-1")!.heldUntil).toBeDefined();
    await h.session.exitSaveLater();
    expect(pendingSaveOf(storage, "live-1")).toMatchObject({ userId: "user-1" });
    expect(pendingSaveOf(storage, "live-1")!.heldUntil).toBeUndefined();
  });

  it("a page opened again on a kept session carries on with its answers, row and account", async () => {
    const storage = memoryStorage();
    const first = harness({ storage, sessionId: "live-1" });
    first.session.accountChanged(owner);
    first.say("Why Rust?");
    await first.session.answer();
    first.session.accountChanged(null);
    const kept = pendingSaveOf(storage, "live-1")!;

    const again = harness({ storage, sessionId: "live-1" });
    again.session.accountChanged(null);
    expect(again.state().account).toEqual({ kind: "signed-out", ownerEmail: "ada@example.com" });
    expect(again.state().answered.map((a) => a.question)).toEqual(["Why Rust?"]);
    again.session.accountChanged(other);
    await again.session.saveAndExit();
    expect(again.saved[0]).toMatchObject({ historyId: kept.historyId, userId: "user-1" });
    expect(again.saved[0].answers).toHaveLength(1);
  });
});
