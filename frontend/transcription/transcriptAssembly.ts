// Live events of both speakers into the interview store: finals become transcript entries
// (repeats dropped), interims reach the store at most once per 120 ms per speaker, and the
// interviewer's speech start, utterance end and final are stamped for the answer timing.
//
// An entry is stamped with the time its words were first heard (the utterance's first
// interim), not the time its final arrived: the final comes most of a second after the
// speaker stops, and an answer asked in between was asked about these words, so they must
// not count as speech after that answer.

import type { TranscriptEntry } from "../live/transcript";
import { SPEAKERS, type LiveEvent, type Speaker } from "./liveEvents";

export const INTERIM_THROTTLE_MS = 120;
export const DUPLICATE_WINDOW_MS = 2500;
/** An utterance heard longer ago than this without a final is not the one a final ends. */
export const UTTERANCE_MAX_MS = 30_000;

/** The store actions assembly writes through. */
export interface TranscriptSink {
  addTranscriptEntry(entry: Omit<TranscriptEntry, "id">): void;
  setInterimText(text: string): void;
  setInterimTranscript(speaker: Speaker, text: string): void;
}

export interface AssemblyDeps {
  sink: () => TranscriptSink;
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  flow(phase: string, fields?: Record<string, unknown>): void;
  trace(event: string, extra?: unknown): void;
  console: Pick<Console, "error">;
}

interface SpeakerState {
  latestInterim: string;
  lastFinal: string;
  lastFinalAt: number;
  pendingInterim: string | null;
  interimTimer: unknown;
  lastMessageAt: number;
  /** When the first interim of the utterance in progress arrived; 0 between utterances. */
  heardFrom: number;
  /** Waiting for this speaker's next final (`nextFinal`). */
  finalWaiters: (() => void)[];
}

/** Lower case, letters, numbers and single spaces only: how two finals are compared. */
export function normalizeFinal(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s]/gu, "")
    .replace(/\s+/g, " ")
    .trim();
}

export function createTranscriptAssembly(deps: AssemblyDeps) {
  const state = Object.fromEntries(
    SPEAKERS.map((s): [Speaker, SpeakerState] => [
      s,
      {
        latestInterim: "",
        lastFinal: "",
        lastFinalAt: 0,
        pendingInterim: null,
        interimTimer: null,
        lastMessageAt: 0,
        heardFrom: 0,
        finalWaiters: [],
      },
    ]),
  ) as Record<Speaker, SpeakerState>;
  let speechStartedAt = 0;

  const sinceSpeechStart = (): { msSinceSpeechStart?: number } =>
    speechStartedAt === 0 ? {} : { msSinceSpeechStart: deps.now() - speechStartedAt };

  const publish = (speaker: Speaker, text: string) => {
    const sink = deps.sink();
    sink.setInterimText(text);
    sink.setInterimTranscript(speaker, text);
  };

  function throttleInterim(speaker: Speaker, text: string) {
    const s = state[speaker];
    s.pendingInterim = text;
    if (s.interimTimer !== null) return;
    s.interimTimer = deps.setTimeout(() => {
      s.interimTimer = null;
      const pending = s.pendingInterim;
      s.pendingInterim = null;
      if (pending !== null) publish(speaker, pending);
    }, INTERIM_THROTTLE_MS);
  }

  function clearInterim(speaker: Speaker) {
    const s = state[speaker];
    if (s.interimTimer !== null) deps.clearTimeout(s.interimTimer);
    s.interimTimer = null;
    s.pendingInterim = null;
    publish(speaker, "");
  }

  function addFinal(speaker: Speaker, rawText: string, confidence: number) {
    const text = rawText.trim();
    if (!text) return;
    const s = state[speaker];
    s.latestInterim = "";
    clearInterim(speaker);
    const now = deps.now();
    const spokenAt = s.heardFrom !== 0 && now - s.heardFrom <= UTTERANCE_MAX_MS ? s.heardFrom : now;
    s.heardFrom = 0;
    for (const wake of s.finalWaiters.splice(0)) wake();
    const previous = normalizeFinal(s.lastFinal);
    const next = normalizeFinal(text);
    if (previous && next && now - s.lastFinalAt < DUPLICATE_WINDOW_MS && previous.includes(next)) {
      deps.flow("deepgram.transcript_duplicate_skipped", { speaker, chars: text.length });
      return;
    }
    if (speaker === "interviewer") deps.trace("interviewer-final", { chars: text.length });
    deps.flow("deepgram.transcript_final", { speaker, chars: text.length, confidence, ...sinceSpeechStart() });
    deps.sink().addTranscriptEntry({ text, speaker, timestamp: spokenAt, isQuestion: text.includes("?"), confidence, keywords: [] });
    s.lastFinal = text;
    s.lastFinalAt = now;
  }

  return {
    handle(event: LiveEvent, speaker: Speaker) {
      const s = state[speaker];
      s.lastMessageAt = deps.now();
      switch (event.kind) {
        case "proxy_error":
          deps.console.error(`[Deepgram/${speaker}] proxy:`, event.message);
          return;
        case "speech_started":
          speechStartedAt = deps.now();
          if (speaker === "interviewer") deps.trace("interviewer-speech-started");
          return;
        case "utterance_end": {
          if (speaker === "interviewer") deps.trace("interviewer-utterance-end");
          deps.flow("deepgram.utterance_end", { speaker, ...sinceSpeechStart() });
          const pending = s.latestInterim.trim();
          if (pending) publish(speaker, pending);
          return;
        }
        case "interim":
          if (s.heardFrom === 0) s.heardFrom = s.lastMessageAt;
          s.latestInterim = event.text;
          throttleInterim(speaker, event.text);
          return;
        case "final":
          addFinal(speaker, event.text, event.confidence);
          return;
        case "ignore":
          return;
      }
    },

    clearInterim,

    /** Words of the speaker heard and not yet ended by a final. */
    hasPendingSpeech: (speaker: Speaker) => state[speaker].latestInterim.trim() !== "",

    /** Resolves at the speaker's next final (also one dropped as a repeat). */
    nextFinal(speaker: Speaker): Promise<void> {
      return new Promise((resolve) => state[speaker].finalWaiters.push(resolve));
    },

    /** Capture stopped: no interim of either speaker stays on screen or waits to be shown. */
    reset() {
      for (const speaker of SPEAKERS) {
        state[speaker].latestInterim = "";
        state[speaker].heardFrom = 0;
        clearInterim(speaker);
        // Those waiting for a final get none from a stopped capture.
        for (const wake of state[speaker].finalWaiters.splice(0)) wake();
      }
    },

    lastMessageAt: (speaker: Speaker) => state[speaker].lastMessageAt,
    markMessage(speaker: Speaker) {
      state[speaker].lastMessageAt = deps.now();
    },
  };
}

export type TranscriptAssembly = ReturnType<typeof createTranscriptAssembly>;
