// The records of a live interview session and their defaults: what the interview store
// holds and what its saved record carries.

import type { Speaker, TranscriptEntry } from "./transcript";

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

export const defaultFormDraft = (): FormDraft => ({ company: "", notes: "", resumeId: "", resumeText: "", projectContext: "" });

export const defaultAudio = (): AudioState => ({
  isRecording: false,
  isMuted: false,
  volume: 0.75,
  waveformData: new Array(64).fill(0),
  selectedDevice: null,
  availableDevices: [],
});
