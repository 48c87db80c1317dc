import { describe, expect, it, vi } from "vitest";
import { createInterviewStorage, createInterviewStore, INTERVIEW_STORAGE_KEY } from "./interviewStore";

class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  writes = 0;
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.writes++;
    this.items.set(key, value);
  }
}

function setup(saved?: unknown, now = () => 1_000) {
  const local = new MemoryStorage();
  if (saved !== undefined) local.setItem(INTERVIEW_STORAGE_KEY, typeof saved === "string" ? saved : JSON.stringify(saved));
  const timers: Array<() => void> = [];
  const storage = createInterviewStorage({ storage: () => local, schedule: (fn) => timers.push(fn), cancel: () => undefined });
  const store = createInterviewStore(storage, now);
  const saved_ = () => JSON.parse(local.getItem(INTERVIEW_STORAGE_KEY) ?? "null");
  return { local, store, storage, timers, saved: saved_ };
}

const entry = (text: string, speaker = "interviewer") => ({ text, speaker, timestamp: 0, isQuestion: false, confidence: 1, keywords: [] });

describe("interview store persistence", () => {
  it("saves only session and config under version 2", () => {
    const { store, saved } = setup();
    store.getState().updateConfig({ company: "Acme", interviewType: "mixed" });
    store.getState().updateFormDraft({ company: "draft" });
    const record = saved();
    expect(record.version).toBe(2);
    expect(Object.keys(record.state).sort()).toEqual(["config", "session"]);
    expect(record.state.config).toMatchObject({ company: "Acme", interviewType: "mixed" });
  });

  it("a version-1 record with a form draft loads without it and keeps the rest", () => {
    const { store, saved } = setup({
      state: {
        session: { id: "s1", status: "active", transcript: [entry("hello")] },
        config: { company: "Old Co" },
        formDraft: { company: "x" },
      },
      version: 1,
    });
    const s = store.getState();
    expect(s.session).toMatchObject({ id: "s1", status: "active", aiModel: "grok" });
    expect(s.session.transcript).toHaveLength(1);
    expect(s.config).toMatchObject({ company: "Old Co", interviewType: "behavioral" });
    expect(s.formDraft.company).toBe("");
    expect(saved().version).toBe(2);
    expect(saved().state.formDraft).toBeUndefined();
  });

  it.each<[string, unknown]>([
    ["corrupt JSON", "{not json"],
    ["a bare string", JSON.stringify("hello")],
    ["an unknown future version with junk members", { state: { session: "x", config: [1] }, version: 99 }],
    [
      "members of the wrong kind",
      { state: { session: { transcript: "t", startTime: "now", duration: "9" }, config: { company: 3 } }, version: 2 },
    ],
    [
      "transcript entries missing their text or speaker",
      {
        state: { session: { transcript: [{ text: 5, speaker: "user" }, { text: "x" }, null, { speaker: "user", timestamp: 1000 }] } },
        version: 2,
      },
    ],
  ])("falls back to defaults for %s", (_name, saved) => {
    const { store } = setup(saved);
    const s = store.getState();
    expect(s.session).toMatchObject({ id: "", status: "idle", transcript: [], startTime: null, duration: 0 });
    expect(s.config.company).toBe("");
    // The store still works.
    s.addTranscriptEntry(entry("still alive", "user"));
    s.addTranscriptEntry(entry("and merging", "user"));
    expect(store.getState().session.transcript.map((e) => e.text)).toEqual(["still alive and merging"]);
  });

  it("coalesces live-text saves but writes a new session or configuration at once", () => {
    const { store, local, timers, saved, storage } = setup();
    store.getState().startSession();
    const writesAfterStart = local.writes;
    expect(saved().state.session.status).toBe("active");

    for (let i = 0; i < 50; i++) store.getState().setInterimText(`partial ${i}`);
    store.getState().addTranscriptEntry(entry("a final line"));
    expect(local.writes).toBe(writesAfterStart);
    expect(timers).toHaveLength(1);
    timers.shift()!();
    expect(local.writes).toBe(writesAfterStart + 1);
    expect(saved().state.session.transcript.at(-1).text).toBe("a final line");

    store.getState().setInterimText("pending");
    store.getState().updateConfig({ company: "Now" });
    // The configuration write carries the waiting text along.
    expect(saved().state.session.interimText).toBe("pending");
    expect(saved().state.config.company).toBe("Now");

    store.getState().setInterimText("on close");
    storage.flush();
    expect(saved().state.session.interimText).toBe("on close");
  });
});

describe("interview store actions", () => {
  it("startSession copies the config and keeps an unreset transcript; reset restores the defaults", () => {
    const { store } = setup(undefined, () => 5_000);
    const s = store.getState();
    s.addTranscriptEntry(entry("earlier text"));
    s.setCurrentSuggestion("an answer");
    s.updateConfig({ interviewType: "mixed", company: "Acme", jobRole: "Acme", aiModel: "gpt" });
    s.startSession();
    const session = store.getState().session;
    expect(session).toMatchObject({ status: "active", startTime: 5_000, type: "mixed", company: "Acme", jobRole: "Acme", aiModel: "gpt" });
    expect(session.id).toMatch(/^[0-9a-z]+$/);
    expect(session.transcript).toHaveLength(1);
    expect(session.currentSuggestion).toBe("an answer");
    expect(store.getState().connection.ai).toBe("connected");

    store.getState().setRecording(true);
    expect(store.getState().connection.microphone).toBe("connected");
    store.getState().endSession();
    expect(store.getState().session).toMatchObject({ status: "completed", endTime: 5_000 });
    expect(store.getState().audio.isRecording).toBe(false);

    store.getState().resetSession();
    expect(store.getState().session).toMatchObject({ id: "", status: "idle", transcript: [] });
    expect(store.getState().config.company).toBe("Acme");
  });

  it.each<[string, number, string[]]>([
    ["words spoken after the answer was asked start a new turn", 2_000, ["what is a heap", "and a stack"]],
    ["words spoken before it, whose final came after it, stay with its question", 1_400, ["what is a heap and a stack"]],
  ])("the answer checkpoint: %s", (_name, spokenAt, texts) => {
    let now = 1_000;
    const { store } = setup(undefined, () => now);
    store.getState().addTranscriptEntry({ ...entry("what is a heap"), timestamp: 1_000 });
    now = 1_500;
    store.getState().markQuestionAnswered();
    now = 2_300;
    store.getState().addTranscriptEntry({ ...entry("and a stack"), timestamp: spokenAt });
    expect(store.getState().session.transcript.map((e) => e.text)).toEqual(texts);
  });

  it("setLiveAiModel, suggestions and records", () => {
    const { store } = setup();
    const s = store.getState();
    s.setLiveAiModel("claude");
    s.addSuggestion({ text: "x" });
    const id = store.getState().session.suggestions[0].id;
    s.updateSuggestion(id, { text: "y", id: "hijack" });
    s.addQaRecord("q", "a");
    const st = store.getState();
    expect([st.config.aiModel, st.session.aiModel]).toEqual(["claude", "claude"]);
    expect(st.session.suggestions[0]).toMatchObject({ id, text: "y" });
    expect(st.session.qaRecords[0]).toMatchObject({ question: "q", answer: "a", screenshots: [] });
    vi.restoreAllMocks();
  });
});
