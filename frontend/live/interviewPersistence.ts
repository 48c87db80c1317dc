// How the interview store survives in local storage: which members are saved, how an
// older or damaged record is migrated and repaired on load, and the save that coalesces
// the many live-text changes of a running session.

import type { PersistStorage, StorageValue } from "zustand/middleware";
import { createRecordStorage, isObject, localStorageOrUndefined } from "../shared/persistedRecord";
import { defaultConfig, defaultSession, type InterviewConfig, type InterviewSession } from "./interviewSession";
import { MAX_TRANSCRIPT_ENTRIES } from "./transcript";

export const INTERVIEW_STORAGE_KEY = "movra-interview-session";
export const INTERVIEW_STORAGE_VERSION = 2;

/** The members that are saved. */
export interface PersistedInterview {
  session: InterviewSession;
  config: InterviewConfig;
}

/**
 * A saved record made whole: members of the wrong kind or missing take their defaults, so
 * a record from another release or a damaged one never leaves the store half-formed.
 */
export function restorePersisted(saved: unknown): PersistedInterview {
  const rec = isObject(saved) ? saved : {};
  const session = defaultSession() as unknown as Record<string, unknown>;
  const savedSession = isObject(rec.session) ? rec.session : {};
  for (const [k, d] of Object.entries(session)) {
    const v = savedSession[k];
    const fits =
      d === null
        ? v === null || typeof v === "number"
        : Array.isArray(d)
          ? Array.isArray(v)
          : isObject(d)
            ? isObject(v)
            : typeof v === typeof d;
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
export function migrateInterviewRecord(saved: unknown, _version: number): PersistedInterview {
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
export function createInterviewStorage(options: DeferredStorageOptions): PersistStorage<PersistedInterview> & { flush(): void } {
  const delay = options.delayMs ?? 250;
  const schedule = options.schedule ?? ((fn, ms) => setTimeout(fn, ms));
  const cancel = options.cancel ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  // A record without a version predates versions: it goes through migration.
  const records = createRecordStorage<PersistedInterview>(options.storage, { missingVersion: 0 });
  let waiting: { name: string; value: StorageValue<PersistedInterview> } | null = null;
  let timer: unknown = null;
  let lastWritten: PersistedInterview | null = null;

  const write = (name: string, value: StorageValue<PersistedInterview>) => {
    lastWritten = value.state;
    void records.setItem(name, value);
  };

  const stopTimer = () => {
    if (timer !== null) {
      cancel(timer);
      timer = null;
    }
  };

  const flush = () => {
    stopTimer();
    if (waiting) {
      const { name, value } = waiting;
      waiting = null;
      write(name, value);
    }
  };

  const onlyLiveText = (prev: PersistedInterview | null, next: PersistedInterview) => {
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
    getItem: records.getItem,
    setItem(name, value) {
      if (onlyLiveText(waiting?.value.state ?? lastWritten, value.state)) {
        waiting = { name, value };
        if (timer === null) timer = schedule(flush, delay);
        return;
      }
      waiting = null;
      stopTimer();
      write(name, value);
    },
    removeItem(name) {
      waiting = null;
      return records.removeItem(name);
    },
    flush,
  };
}

/** The interview record of this page's local storage. */
export const interviewStorage = createInterviewStorage({ storage: localStorageOrUndefined });
