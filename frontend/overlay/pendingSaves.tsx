// This window's session saver over the shared Supabase client, and the notice that tells
// the user a session is waiting to be saved. Both windows mount the notice: it retries
// when the window starts, every half minute, when the network comes back and when the
// other window adds a pending save.

import { useEffect, useSyncExternalStore } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { CloudOff, RotateCw } from "lucide-react";
import { localStorageOrUndefined } from "../shared/persistedRecord";
import { supabase } from "../workspace/supabase";
import { useWorkspaceStore } from "../workspace/store";
import type { HistoryItem } from "../workspace/records";
import { PENDING_SAVES_KEY, type DbError, type SavedSession, type SessionDb, type SessionSnapshot } from "./sessionSave";
import { createSessionSaver } from "./sessionSaver";
import "./pendingSaves.css";

export const PENDING_RETRY_MS = 30_000;

type PostgrestLike = { data: unknown; error: { message: string; code?: string } | null; status?: number };

const dbError = (r: { error: { message: string; code?: string; status?: number } | null; status?: number }): DbError | null =>
  r.error ? { message: r.error.message, code: r.error.code || undefined, status: r.error.status ?? r.status } : null;

export function supabaseSessionDb(client: SupabaseClient): SessionDb {
  return {
    async currentUser() {
      const { data, error } = await client.auth.getUser();
      // Signed out: nobody to file it under, which the save says in its own words.
      if (error?.name === "AuthSessionMissingError") return { data: null };
      if (error) return { error: { message: error.message, status: error.status } };
      return { data: data.user ? { id: data.user.id } : null };
    },
    async insertHistory(record) {
      const r = (await client.from("history_logs").insert(record).select().single()) as PostgrestLike;
      return { data: (r.data as Record<string, unknown>) ?? undefined, error: dbError(r) };
    },
    async readHistory(id) {
      const r = (await client.from("history_logs").select().eq("id", id).single()) as PostgrestLike;
      return { data: (r.data as Record<string, unknown>) ?? undefined, error: dbError(r) };
    },
    async insertAnswers(rows) {
      const r = (await client.from("session_qna").upsert(rows, { onConflict: "id", ignoreDuplicates: true })) as PostgrestLike;
      return { data: null, error: dbError(r) };
    },
  };
}

const text = (v: unknown, fallback: string) => (typeof v === "string" && v ? v : fallback);

/** The saved session as the workspace's history list shows it. */
export function historyItemOf(s: SessionSnapshot, saved: SavedSession): HistoryItem {
  const row = saved.row;
  const id = String(row.id ?? s.historyId);
  const createdAt = typeof row.created_at === "string" ? row.created_at : new Date(s.endedAt).toISOString();
  return {
    id,
    _id: id,
    company: text(row.company, s.company || "Interview"),
    role: text(row.role, s.role || "Session"),
    date: createdAt.slice(0, 10),
    duration: typeof row.duration === "number" ? row.duration : s.duration,
    type: text(row.type, s.type || "Technical"),
    aiResponsesCount: s.answers.length,
    createdAt,
    jobDescription: s.jobDescription,
    customInstructions: s.customInstructions,
    resumeText: s.resumeText,
    transcript: s.transcript,
    qaRecords: s.answers.map((a) => ({
      id: a.id,
      question: a.question,
      answer: a.answer,
      screenshots: a.screenshots,
      timestamp: Date.parse(a.timestamp) || s.endedAt,
    })),
  };
}

// The account of this window's session, as the session-change notifications report it
// (the first one reports the stored session).
let account = "";

export const sessionSaver = createSessionSaver({
  db: supabaseSessionDb(supabase),
  storage: localStorageOrUndefined,
  account: () => account,
  onSaved(snapshot, saved) {
    const store = useWorkspaceStore.getState();
    store.upsertHistory(historyItemOf(snapshot, saved));
    void store.ensureCurrentUser(true);
  },
});

/** Called when this window's account changes: its pending saves may now go through. */
const accountListeners = new Set<() => void>();
supabase.auth.onAuthStateChange((_event, session) => {
  const next = session?.user.id ?? "";
  if (next === account) return;
  account = next;
  sessionSaver.notify();
  for (const l of [...accountListeners]) l();
});

let flushing: Promise<number> | null = null;

/** One retry round at a time per window. */
export function flushPendingSessionSaves(): Promise<number> {
  flushing ??= sessionSaver.flush().finally(() => {
    flushing = null;
  });
  return flushing;
}

function subscribePending(listener: () => void): () => void {
  const off = sessionSaver.subscribe(listener);
  const onStorage = (e: StorageEvent) => {
    if (e.key === PENDING_SAVES_KEY || e.key === null) listener();
  };
  window.addEventListener("storage", onStorage);
  return () => {
    off();
    window.removeEventListener("storage", onStorage);
  };
}

const pendingCount = () => sessionSaver.pending().length;

export function usePendingSessionSaveCount(): number {
  return useSyncExternalStore(subscribePending, pendingCount, () => 0);
}

/** The wait before retry n (0-based): soon at first, for a service that just restarted, then every half minute. */
export function retryDelay(attempt: number): number {
  return Math.min(PENDING_RETRY_MS, 5000 * 2 ** attempt);
}

/** Retries the pending saves of this window's account while the window is open. */
export function usePendingSessionSaveRetries(enabled = true): void {
  useEffect(() => {
    if (!enabled) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let attempt = 0;
    let stopped = false;
    const retry = async () => {
      if (timer) clearTimeout(timer);
      timer = null;
      const left = await flushPendingSessionSaves();
      if (stopped) return;
      if (left > 0) timer = setTimeout(() => void retry(), retryDelay(attempt++));
      else attempt = 0;
    };
    /** Something changed that may let a save through: start the schedule over. */
    const restart = () => {
      attempt = 0;
      void retry();
    };
    restart();
    const onStorage = (e: StorageEvent) => {
      if (e.key === PENDING_SAVES_KEY && e.newValue) restart();
    };
    window.addEventListener("online", restart);
    window.addEventListener("storage", onStorage);
    accountListeners.add(restart);
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
      window.removeEventListener("online", restart);
      window.removeEventListener("storage", onStorage);
      accountListeners.delete(restart);
    };
  }, [enabled]);
}

export function pendingSavesText(count: number): string {
  return count === 1
    ? "A session is waiting to be saved. It is kept on this computer and saved as soon as the service can be reached."
    : `${count} sessions are waiting to be saved. They are kept on this computer and saved as soon as the service can be reached.`;
}

/** A small notice at the bottom of the workspace window while saves are pending. */
export function PendingSessionSaves() {
  usePendingSessionSaveRetries();
  const count = usePendingSessionSaveCount();
  if (count === 0) return null;
  return (
    <div className="movra-pending-saves" role="status">
      <CloudOff size={15} aria-hidden />
      <span>{pendingSavesText(count)}</span>
      <button type="button" className="movra-pending-saves__retry" onClick={() => void flushPendingSessionSaves()}>
        <RotateCw size={13} aria-hidden />
        Retry now
      </button>
    </div>
  );
}
