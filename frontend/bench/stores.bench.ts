// Hot paths of the live session: one transcript merge with a full 2000-entry transcript,
// what saving that record costs, and the token lookup every request makes.

import { bench, describe } from "vitest";
import { createJSONStorage } from "zustand/middleware";
import { createInterviewStorage, createInterviewStore, INTERVIEW_STORAGE_KEY } from "../live/interviewStore";
import type { TranscriptEntry } from "../live/transcript";
import { createTokenCache } from "../workspace/tokenCache";

class MemoryStorage {
  private items = new Map<string, string>();
  getItem(k: string) {
    return this.items.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.items.set(k, v);
  }
  removeItem(k: string) {
    this.items.delete(k);
  }
}

let clock = 1_700_000_000_000;
const now = () => clock;

function fullTranscript(): TranscriptEntry[] {
  return Array.from({ length: 2000 }, (_, i) => ({
    id: `e${i}`,
    text: `Entry number ${i}: could you walk me through how you would design a rate limiter for an API gateway?`,
    speaker: i % 2 ? "user" : "interviewer",
    timestamp: clock - (2000 - i) * 5000,
    isQuestion: true,
    confidence: 0.93,
    keywords: [],
  }));
}

function storeWith(storage: Parameters<typeof createInterviewStore>[0]) {
  const store = createInterviewStore(storage, now);
  store.setState((s) => ({ session: { ...s.session, id: "bench", status: "active", transcript: fullTranscript() } }));
  store.getState().addTranscriptEntry({
    text: "so the first step is",
    speaker: "interviewer",
    timestamp: clock,
    isQuestion: false,
    confidence: 1,
    keywords: [],
  });
  return store;
}

const memory = new MemoryStorage() as unknown as Storage;
const deferred = storeWith(createInterviewStorage({ storage: () => memory, schedule: () => 0, cancel: () => undefined }));
const writeThrough = storeWith(createJSONStorage(() => memory) as never);
let word = 0;
const entry = () => ({
  text: `step is to sort word${word++}`,
  speaker: "interviewer",
  timestamp: clock,
  isQuestion: false,
  confidence: 1,
  keywords: [],
});

/** Keeps the merged turn at a realistic length (about 150 words) instead of growing for ever. */
function boundTurn(store: typeof deferred) {
  const t = store.getState().session.transcript;
  const last = t[t.length - 1];
  if (last.text.length > 1000) {
    const trimmed = [...t.slice(0, -1), { ...last, text: "so the first step is" }];
    store.setState((s) => ({ session: { ...s.session, transcript: trimmed } }));
  }
}

describe("interview store, 2000-entry transcript", () => {
  bench("addTranscriptEntry merge (saves coalesced)", () => {
    clock += 1;
    deferred.getState().addTranscriptEntry(entry());
    boundTurn(deferred);
  });

  bench("addTranscriptEntry merge (save on every change)", () => {
    clock += 1;
    writeThrough.getState().addTranscriptEntry(entry());
    boundTurn(writeThrough);
  });

  bench("addTranscriptEntry append at the cap", () => {
    clock += 10_000;
    deferred.getState().addTranscriptEntry(entry());
  });

  const record = { state: { session: deferred.getState().session, config: deferred.getState().config }, version: 2 };
  bench("full save of the record (JSON + storage write)", () => {
    memory.setItem(INTERVIEW_STORAGE_KEY, JSON.stringify(record));
  });
});

describe("access token", () => {
  const cache = createTokenCache(() => ({
    getSession: async () => ({ data: { session: { access_token: "header.payload.signature", expires_at: Date.now() / 1000 + 3600 } } }),
    refreshSession: async () => ({ data: { session: null } }),
  }));
  bench("getCachedAccessToken, cached", async () => {
    await cache.get();
  });
});
