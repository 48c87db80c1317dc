// The live interview session of this window. Only `session` and `config` are saved:
// that is how the configuration chosen in the workspace window reaches the overlay.

import { create } from "zustand";
import { persist, type PersistStorage, type StorageValue } from "zustand/middleware";
import { liveFlow, liveFlowSessionBegin, liveFlowSessionEnd, liveFlowSessionReset } from "./flowLog";
import { makeId } from "./ids";
import { appendTranscriptEntry, MAX_TRANSCRIPT_ENTRIES, type Speaker, type TranscriptEntry } from "./transcript";

export type SessionStatus = "idle" | "active" | "paused" | "completed";

export interface QaRecord {
  id: string;
  question: string;
  answer: string;
  screenshots: string[];
  timestamp: number;
}

export interface Suggestion {
  id: string;
  createdAt: number;
  [field: string]: unknown;
}

export interface InterviewSession {
  id: string;
  status: SessionStatus;
  type: string;
  jobRole: string;
  company: string;
  coachingStyle: string;
  aiModel: string;
  startTime: number | null;
  endTime: number | null;
  duration: number;
  transcript: TranscriptEntry[];
  suggestions: Suggestion[];
  currentSuggestion: string;
  currentSuggestionMode?: string;
  interimText: string;
  interimTranscript: Partial<Record<Speaker, string>>;
  overallScore: number | null;
  lastAnswerTimestamp: number;
  qaRecords: QaRecord[];
}

export interface InterviewConfig {
  jobRole: string;
  company: string;
  interviewType: string;
  jobDescription: string;
  resume: string;
  resumeId: string;
  customPrompt: string;
  customInstructions: string;
  projectContext: string;
  coachingStyle: string;
  aiModel: string;
  preferredLanguage?: string;
}

export interface FormDraft {
  company: string;
  notes: string;
  resumeId: string;
  resumeText: string;
  projectContext: string;
}

export interface AudioState {
  isRecording: boolean;
  isMuted: boolean;
  volume: number;
  waveformData: number[];
  selectedDevice: string | null;
  availableDevices: unknown[];
}

export interface ConnectionState {
  microphone: "connected" | "disconnected" | "error";
  ai: "connected" | "disconnected";
  internet: string;
}

export interface InterviewState {
  session: InterviewSession;
  config: InterviewConfig;
  formDraft: FormDraft;
  audio: AudioState;
  connection: ConnectionState;
  isSidebarOpen: boolean;
  isMinimalMode: boolean;
  activeTab: string;
}

export interface InterviewActions {
  startSession(): void;
  pauseSession(): void;
  resumeSession(): void;
  endSession(): void;
  resetSession(): void;
  updateConfig(partial: Partial<InterviewConfig>): void;
  updateFormDraft(partial: Partial<FormDraft>): void;
  setLiveAiModel(model: string): void;
  addTranscriptEntry(entry: Omit<TranscriptEntry, "id"> & { id?: string }): void;
  clearTranscript(): void;
  addSuggestion(record: Record<string, unknown>): void;
  updateSuggestion(id: string, changes: Record<string, unknown>): void;
  clearSuggestions(): void;
  setRecording(on: boolean): void;
  setMuted(muted: boolean): void;
  setVolume(volume: number): void;
  setWaveformData(data: number[]): void;
  setCurrentSuggestion(text: string): void;
  setCurrentSuggestionMode(mode: string | undefined): void;
  setInterimText(text: string): void;
  setInterimTranscript(speaker: Speaker, text: string): void;
  markQuestionAnswered(): void;
  addQaRecord(question: string, answer: string, screenshots?: string[]): void;
  setConnectionStatus(partial: Partial<ConnectionState>): void;
  toggleSidebar(): void;
  toggleMinimalMode(): void;
  setActiveTab(tab: string): void;
  incrementDuration(): void;
}

export type InterviewStore = InterviewState & InterviewActions;

export const INTERVIEW_STORAGE_KEY = "movra-interview-session";
export const INTERVIEW_STORAGE_VERSION = 2;

export const defaultSession = (): InterviewSession => ({
  id: "",
  status: "idle",
  type: "behavioral",
  jobRole: "",
  company: "",
  coachingStyle: "balanced",
  aiModel: "grok",
  startTime: null,
  endTime: null,
  duration: 0,
  transcript: [],
  suggestions: [],
  currentSuggestion: "",
  interimText: "",
  interimTranscript: {},
  overallScore: null,
  lastAnswerTimestamp: 0,
  qaRecords: [],
});

export const defaultConfig = (): InterviewConfig => ({
  jobRole: "",
  company: "",
  interviewType: "behavioral",
  jobDescription: "",
  resume: "",
  resumeId: "",
  customPrompt: "",
  customInstructions: "",
  projectContext: "",
  coachingStyle: "balanced",
  aiModel: "grok",
});

const defaultFormDraft = (): FormDraft => ({ company: "", notes: "", resumeId: "", resumeText: "", projectContext: "" });

const defaultAudio = (): AudioState => ({
  isRecording: false,
  isMuted: false,
  volume: 0.75,
  waveformData: new Array(64).fill(0),
  selectedDevice: null,
  availableDevices: [],
});

type Persisted = Pick<InterviewState, "session" | "config">;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * A saved record made whole: members of the wrong kind or missing take their defaults, so
 * a record from another release or a damaged one never leaves the store half-formed.
 */
export function restorePersisted(saved: unknown): Persisted {
  const rec = isObject(saved) ? saved : {};
  const session = defaultSession() as unknown as Record<string, unknown>;
  const savedSession = isObject(rec.session) ? rec.session : {};
  for (const [k, d] of Object.entries(session)) {
    const v = savedSession[k];
    const fits =
      d === null ? v === null || typeof v === "number" : Array.isArray(d) ? Array.isArray(v) : isObject(d) ? isObject(v) : typeof v === typeof d;
    if (fits) session[k] = v;
  }
  if (typeof savedSession.currentSuggestionMode === "string") session.currentSuggestionMode = savedSession.currentSuggestionMode;
  // Entries the merge rule reads must have their text, speaker and time.
  session.transcript = (session.transcript as unknown[])
    .filter((e): e is Record<string, unknown> => isObject(e) && typeof e.text === "string" && typeof e.speaker === "string")
    .map((e) => (typeof e.timestamp === "number" && Number.isFinite(e.timestamp) ? e : { ...e, timestamp: 0 }))
    .slice(-MAX_TRANSCRIPT_ENTRIES);
  const config = defaultConfig() as unknown as Record<string, unknown>;
  if (isObject(rec.config)) {
    for (const [k, v] of Object.entries(rec.config)) if (typeof v === "string") config[k] = v;
  }
  return { session: session as unknown as InterviewSession, config: config as unknown as InterviewConfig };
}

/** Records of version 1 carried the unsaved form draft; it is dropped, the rest is kept. */
export function migrateInterviewRecord(saved: unknown, _version: number): Persisted {
  if (isObject(saved) && "formDraft" in saved) {
    const rest = { ...saved };
    delete rest.formDraft;
    return restorePersisted(rest);
  }
  return restorePersisted(saved);
}

export interface DeferredStorageOptions {
  storage: () => Storage | undefined;
  /** Longest time a save of live-text changes waits. */
  delayMs?: number;
  schedule?: (fn: () => void, ms: number) => unknown;
  cancel?: (handle: unknown) => void;
}

/**
 * Saves the record as JSON. Changes that only grow the live text (transcript, interim
 * text, the streamed answer) arrive many times a second and each save serialises the
 * whole transcript, so those are coalesced into one trailing save; any other change (a
 * new session, a new configuration, an end) is written at once, together with anything
 * still waiting, so a window opened next always reads it.
 */
export function createInterviewStorage(options: DeferredStorageOptions): PersistStorage<Persisted> & { flush(): void } {
  const delay = options.delayMs ?? 250;
  const schedule = options.schedule ?? ((fn, ms) => setTimeout(fn, ms));
  const cancel = options.cancel ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  let waiting: { name: string; value: StorageValue<Persisted> } | null = null;
  let timer: unknown = null;
  let lastWritten: Persisted | null = null;

  const write = (name: string, value: StorageValue<Persisted>) => {
    lastWritten = value.state;
    try {
      options.storage()?.setItem(name, JSON.stringify(value));
    } catch {
      // Storage full or blocked: the in-memory state stays valid.
    }
  };

  const flush = () => {
    if (timer !== null) {
      cancel(timer);
      timer = null;
    }
    if (waiting) {
      const { name, value } = waiting;
      waiting = null;
      write(name, value);
    }
  };

  const onlyLiveText = (prev: Persisted | null, next: Persisted) => {
    if (!prev || prev.config !== next.config) return false;
    const a = prev.session;
    const b = next.session;
    return a.id === b.id && a.status === b.status && a.startTime === b.startTime && a.endTime === b.endTime && a.aiModel === b.aiModel;
  };

  if (typeof window !== "undefined") {
    window.addEventListener("pagehide", flush);
    window.addEventListener("beforeunload", flush);
  }

  return {
    getItem(name) {
      let raw: string | null = null;
      try {
        raw = options.storage()?.getItem(name) ?? null;
      } catch {
        return null;
      }
      if (raw === null) return null;
      try {
        const parsed = JSON.parse(raw) as unknown;
        if (!isObject(parsed)) return null;
        const version = typeof parsed.version === "number" ? parsed.version : 0;
        return { state: parsed.state as Persisted, version };
      } catch {
        return null;
      }
    },
    setItem(name, value) {
      if (onlyLiveText(waiting?.value.state ?? lastWritten, value.state)) {
        waiting = { name, value };
        if (timer === null) timer = schedule(flush, delay);
        return;
      }
      waiting = null;
      if (timer !== null) {
        cancel(timer);
        timer = null;
      }
      write(name, value);
    },
    removeItem(name) {
      waiting = null;
      try {
        options.storage()?.removeItem(name);
      } catch {
        // Nothing to remove.
      }
    },
    flush,
  };
}

export const interviewStorage = createInterviewStorage({
  storage: () => (typeof localStorage === "undefined" ? undefined : localStorage),
});

export function createInterviewStore(storage: PersistStorage<Persisted> = interviewStorage, now: () => number = Date.now) {
  return create<InterviewStore>()(
    persist(
      (set, get) => ({
        session: defaultSession(),
        config: defaultConfig(),
        formDraft: defaultFormDraft(),
        audio: defaultAudio(),
        connection: { microphone: "disconnected", ai: "disconnected", internet: "online" },
        isSidebarOpen: true,
        isMinimalMode: false,
        activeTab: "transcript",

        startSession() {
          const id = makeId();
          const { config } = get();
          set((s) => ({
            session: {
              ...s.session,
              id,
              status: "active",
              startTime: now(),
              type: config.interviewType,
              jobRole: config.jobRole,
              company: config.company,
              coachingStyle: config.coachingStyle,
              aiModel: config.aiModel,
            },
            connection: { ...s.connection, ai: "connected" },
          }));
          liveFlowSessionBegin(id, {
            interviewType: config.interviewType,
            ...(config.company ? { company: config.company } : {}),
            ...(config.jobRole ? { role: config.jobRole } : {}),
            aiModel: config.aiModel,
          });
        },
        pauseSession() {
          set((s) => ({ session: { ...s.session, status: "paused" } }));
          liveFlow("session.pause");
        },
        resumeSession() {
          set((s) => ({ session: { ...s.session, status: "active" } }));
          liveFlow("session.resume");
        },
        endSession() {
          set((s) => ({ session: { ...s.session, status: "completed", endTime: now() }, audio: { ...s.audio, isRecording: false } }));
          liveFlowSessionEnd("completed", { sessionId: get().session.id });
        },
        resetSession() {
          set({ session: defaultSession(), audio: defaultAudio() });
          liveFlowSessionReset();
        },
        updateConfig(partial) {
          set((s) => ({ config: { ...s.config, ...partial } }));
        },
        updateFormDraft(partial) {
          set((s) => ({ formDraft: { ...s.formDraft, ...partial } }));
        },
        setLiveAiModel(model) {
          set((s) => ({ config: { ...s.config, aiModel: model }, session: { ...s.session, aiModel: model } }));
        },
        addTranscriptEntry(entry) {
          const { session } = get();
          const transcript = appendTranscriptEntry(session.transcript, entry, session.lastAnswerTimestamp || 0, now(), makeId);
          if (transcript !== session.transcript) set({ session: { ...session, transcript } });
        },
        clearTranscript() {
          set((s) => ({ session: { ...s.session, transcript: [] } }));
        },
        addSuggestion(record) {
          set((s) => ({ session: { ...s.session, suggestions: [...s.session.suggestions, { ...record, id: makeId(), createdAt: now() }] } }));
        },
        updateSuggestion(id, changes) {
          set((s) => ({
            session: { ...s.session, suggestions: s.session.suggestions.map((x) => (x.id === id ? { ...x, ...changes, id: x.id } : x)) },
          }));
        },
        clearSuggestions() {
          set((s) => ({ session: { ...s.session, suggestions: [] } }));
        },
        setRecording(on) {
          set((s) => ({
            audio: { ...s.audio, isRecording: on },
            connection: { ...s.connection, microphone: on ? "connected" : "disconnected" },
          }));
          const id = get().session.id;
          liveFlow(on ? "audio.recording_on" : "audio.recording_off", id ? { sessionId: id } : {});
        },
        setMuted(isMuted) {
          set((s) => ({ audio: { ...s.audio, isMuted } }));
        },
        setVolume(volume) {
          set((s) => ({ audio: { ...s.audio, volume } }));
        },
        setWaveformData(waveformData) {
          set((s) => ({ audio: { ...s.audio, waveformData } }));
        },
        setCurrentSuggestion(currentSuggestion) {
          set((s) => ({ session: { ...s.session, currentSuggestion } }));
        },
        setCurrentSuggestionMode(currentSuggestionMode) {
          set((s) => ({ session: { ...s.session, currentSuggestionMode } }));
        },
        setInterimText(interimText) {
          set((s) => ({ session: { ...s.session, interimText } }));
        },
        setInterimTranscript(speaker, text) {
          set((s) => ({ session: { ...s.session, interimTranscript: { ...s.session.interimTranscript, [speaker]: text } } }));
        },
        markQuestionAnswered() {
          const lastAnswerTimestamp = now();
          set((s) => ({ session: { ...s.session, lastAnswerTimestamp } }));
          liveFlow("transcript.answer_checkpoint", { lastAnswerTimestamp, transcriptEntries: get().session.transcript.length });
        },
        addQaRecord(question, answer, screenshots = []) {
          set((s) => ({
            session: { ...s.session, qaRecords: [...s.session.qaRecords, { id: makeId(), question, answer, screenshots, timestamp: now() }] },
          }));
        },
        setConnectionStatus(partial) {
          set((s) => ({ connection: { ...s.connection, ...partial } }));
        },
        toggleSidebar() {
          set((s) => ({ isSidebarOpen: !s.isSidebarOpen }));
        },
        toggleMinimalMode() {
          set((s) => ({ isMinimalMode: !s.isMinimalMode }));
        },
        setActiveTab(activeTab) {
          set({ activeTab });
        },
        incrementDuration() {
          set((s) => ({ session: { ...s.session, duration: s.session.duration + 1 } }));
        },
      }),
      {
        name: INTERVIEW_STORAGE_KEY,
        version: INTERVIEW_STORAGE_VERSION,
        storage,
        partialize: (s) => ({ session: s.session, config: s.config }),
        migrate: (saved, version) => migrateInterviewRecord(saved, version),
        merge: (saved, current) => ({ ...current, ...restorePersisted(saved) }),
      },
    ),
  );
}

export const useInterviewStore = createInterviewStore();
