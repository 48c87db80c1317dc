// The live interview session of this window. Only `session` and `config` are saved:
// that is how the configuration chosen in the workspace window reaches the overlay.

import { create } from "zustand";
import { persist, type PersistStorage } from "zustand/middleware";
import { liveFlow, liveFlowSessionBegin, liveFlowSessionEnd, liveFlowSessionReset } from "./flowLog";
import { makeId } from "./ids";
import {
  INTERVIEW_STORAGE_KEY,
  INTERVIEW_STORAGE_VERSION,
  interviewStorage,
  migrateInterviewRecord,
  restorePersisted,
  type PersistedInterview,
} from "./interviewPersistence";
import {
  defaultAudio,
  defaultConfig,
  defaultFormDraft,
  defaultSession,
  type AudioState,
  type ConnectionState,
  type FormDraft,
  type InterviewConfig,
  type InterviewSession,
} from "./interviewSession";
import { appendTranscriptEntry, type Speaker, type TranscriptEntry } from "./transcript";

export * from "./interviewSession";
export {
  createInterviewStorage,
  INTERVIEW_STORAGE_KEY,
  INTERVIEW_STORAGE_VERSION,
  interviewStorage,
  migrateInterviewRecord,
  restorePersisted,
  type DeferredStorageOptions,
} from "./interviewPersistence";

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
  /** Moves the answer checkpoint to `at` (now by default): when the answer was asked for. */
  markQuestionAnswered(at?: number): void;
  addQaRecord(question: string, answer: string, screenshots?: string[]): void;
  setConnectionStatus(partial: Partial<ConnectionState>): void;
  toggleSidebar(): void;
  toggleMinimalMode(): void;
  setActiveTab(tab: string): void;
  incrementDuration(): void;
}

export type InterviewStore = InterviewState & InterviewActions;

type SessionPatch = Partial<InterviewSession> | ((session: InterviewSession) => Partial<InterviewSession>);

export function createInterviewStore(storage: PersistStorage<PersistedInterview> = interviewStorage, now: () => number = Date.now) {
  return create<InterviewStore>()(
    persist(
      (set, get) => {
        /** Changes some fields of the session; `extra` changes other members in the same step. */
        const patchSession = (patch: SessionPatch, extra: (s: InterviewStore) => Partial<InterviewState> = () => ({})) =>
          set((s) => ({ session: { ...s.session, ...(typeof patch === "function" ? patch(s.session) : patch) }, ...extra(s) }));

        return {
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
            patchSession(
              {
                id,
                status: "active",
                startTime: now(),
                type: config.interviewType,
                jobRole: config.jobRole,
                company: config.company,
                coachingStyle: config.coachingStyle,
                aiModel: config.aiModel,
              },
              (s) => ({ connection: { ...s.connection, ai: "connected" } }),
            );
            liveFlowSessionBegin(id, {
              interviewType: config.interviewType,
              ...(config.company ? { company: config.company } : {}),
              ...(config.jobRole ? { role: config.jobRole } : {}),
              aiModel: config.aiModel,
            });
          },
          pauseSession() {
            patchSession({ status: "paused" });
            liveFlow("session.pause");
          },
          resumeSession() {
            patchSession({ status: "active" });
            liveFlow("session.resume");
          },
          endSession() {
            patchSession({ status: "completed", endTime: now() }, (s) => ({ audio: { ...s.audio, isRecording: false } }));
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
          setLiveAiModel(aiModel) {
            patchSession({ aiModel }, (s) => ({ config: { ...s.config, aiModel } }));
          },
          addTranscriptEntry(entry) {
            const { session } = get();
            const transcript = appendTranscriptEntry(session.transcript, entry, session.lastAnswerTimestamp || 0, makeId);
            // An entry that changes nothing (a repeat) makes no change and so no save.
            if (transcript !== session.transcript) patchSession({ transcript });
          },
          clearTranscript() {
            patchSession({ transcript: [] });
          },
          addSuggestion(record) {
            patchSession((session) => ({ suggestions: [...session.suggestions, { ...record, id: makeId(), createdAt: now() }] }));
          },
          updateSuggestion(id, changes) {
            patchSession((session) => ({
              suggestions: session.suggestions.map((x) => (x.id === id ? { ...x, ...changes, id: x.id } : x)),
            }));
          },
          clearSuggestions() {
            patchSession({ suggestions: [] });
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
            patchSession({ currentSuggestion });
          },
          setCurrentSuggestionMode(currentSuggestionMode) {
            patchSession({ currentSuggestionMode });
          },
          setInterimText(interimText) {
            patchSession({ interimText });
          },
          setInterimTranscript(speaker, text) {
            patchSession((session) => ({ interimTranscript: { ...session.interimTranscript, [speaker]: text } }));
          },
          markQuestionAnswered(at) {
            const lastAnswerTimestamp = at ?? now();
            patchSession({ lastAnswerTimestamp });
            liveFlow("transcript.answer_checkpoint", { lastAnswerTimestamp, transcriptEntries: get().session.transcript.length });
          },
          addQaRecord(question, answer, screenshots = []) {
            patchSession((session) => ({
              qaRecords: [...session.qaRecords, { id: makeId(), question, answer, screenshots, timestamp: now() }],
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
            patchSession((session) => ({ duration: session.duration + 1 }));
          },
        };
      },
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
