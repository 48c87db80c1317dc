// Saving a finished live session: one `history_logs` row and its `session_qna` rows.
//
// A session is never lost and never saved twice. Before anything is sent, the session is
// written to local storage as a pending save under its own row id (chosen here, not by the
// database). The pending save is dropped only once the service holds the session; until
// then either window retries it when it starts and while it runs. Sending the same row id
// again finds the row already there and takes it, and the answers carry their own ids and
// are inserted ignoring duplicates, so any number of attempts, from either window, at any
// moment (a window closed half-way, a lost response), leaves exactly one session.

import { isObject } from "../shared/persistedRecord";
import type { InterviewConfig } from "../live/interviewStore";

export const PENDING_SAVES_KEY = "movra-pending-session-saves";
const PENDING_SAVES_VERSION = 1;

export const NOT_AUTHENTICATED = "Not authenticated";
export const OTHER_ACCOUNT = "This session was recorded by another account. Sign in with that account to save it.";
export const HISTORY_SAVE_FAILED = "Failed to save history.";
export const SESSION_SAVE_FAILED = "Failed to save session.";
export const EMPTY_TRANSCRIPT_ITEM = { id: "empty", role: "system", text: "No transcript captured." } as const;

/** An answered question of the session. */
export interface OverlayAnswer {
  id: string;
  question: string;
  answer: string;
  mode?: string;
  screenshots: string[];
  /** ISO 8601. */
  timestamp: string;
}

export interface TranscriptItem {
  id: string;
  role: string;
  text: string;
}

/** Everything a save needs, fixed when the user ends the session. */
export interface SessionSnapshot {
  /** The `history_logs` row id; also the key of the pending save. */
  historyId: string;
  /** The interview session this is the save of: ending it again reuses the row id. */
  sessionId: string;
  /** The account that recorded the session: only it may file the session. */
  userId: string;
  /** That account's e-mail, to tell the user which account to sign in with. */
  userEmail?: string;
  endedAt: number;
  company: string;
  role: string;
  type: string;
  jobDescription: string;
  customInstructions: string;
  resumeText: string;
  /** Seconds, pauses not counted. */
  duration: number;
  transcript: TranscriptItem[];
  answers: OverlayAnswer[];
  /** One `session_qna` id per answer, same order. */
  qnaIds: string[];
}

export interface PendingSave extends SessionSnapshot {
  /** The row exists; only the answers are still to be sent. */
  historySaved?: boolean;
  attempts: number;
  lastError?: string;
  /** Screenshots did not fit in local storage and were left out of this copy. */
  screenshotsDropped?: boolean;
  /**
   * The session is still live on screen (its account was signed out meanwhile) and this copy
   * is only its safety net: not retried before this time (ms epoch), which the live screen
   * keeps pushing on. A copy saved half-way would leave the rest of the call out of the row.
   */
  heldUntil?: number;
}

type Row = Record<string, unknown>;

export interface DbError {
  message: string;
  code?: string;
  /** HTTP status where the client reports one. */
  status?: number;
}

export interface DbResult<T> {
  data?: T;
  error?: DbError | null;
}

/** The few database operations a save makes. */
export interface SessionDb {
  /** The signed-in user as the service sees it. */
  currentUser(): Promise<DbResult<{ id: string } | null>>;
  insertHistory(record: Row): Promise<DbResult<Row>>;
  readHistory(id: string): Promise<DbResult<Row>>;
  /** Inserts the rows, leaving alone those whose id exists already. */
  insertAnswers(rows: Row[]): Promise<DbResult<null>>;
}

// ---- Building the records ----

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const trimmed = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

export function transcriptPayload(entries: ReadonlyArray<{ id: string; speaker: string; text: string }>): TranscriptItem[] {
  if (entries.length === 0) return [{ ...EMPTY_TRANSCRIPT_ITEM }];
  return entries.map((e) => ({ id: e.id, role: e.speaker, text: e.text }));
}

export interface SnapshotInput {
  historyId: string;
  sessionId: string;
  userId: string;
  userEmail?: string;
  endedAt: number;
  config: Pick<InterviewConfig, "company" | "jobRole" | "interviewType" | "jobDescription" | "customInstructions" | "resume">;
  duration: number;
  transcript: ReadonlyArray<{ id: string; speaker: string; text: string }>;
  answers: readonly OverlayAnswer[];
  newId: () => string;
}

export function sessionSnapshot(input: SnapshotInput): SessionSnapshot {
  const { config } = input;
  return {
    historyId: input.historyId,
    sessionId: input.sessionId,
    userId: input.userId,
    ...(input.userEmail ? { userEmail: input.userEmail } : {}),
    endedAt: input.endedAt,
    company: trimmed(config.company),
    role: trimmed(config.jobRole),
    type: trimmed(config.interviewType),
    jobDescription: trimmed(config.jobDescription),
    customInstructions: trimmed(config.customInstructions),
    resumeText: trimmed(config.resume),
    duration: input.duration,
    transcript: transcriptPayload(input.transcript),
    answers: input.answers.map((a) => ({ ...a, screenshots: [...a.screenshots] })),
    // An answer keeps its id across attempts, so a repeated save never files it twice.
    qnaIds: input.answers.map((a) => (UUID.test(a.id) ? a.id : input.newId())),
  };
}

const utcDate = (ms: number) => new Date(ms).toISOString().slice(0, 10);

/** The `history_logs` records to try, in order: older databases lack some columns. */
export function historyRecords(s: SessionSnapshot, userId: string): Row[] {
  const base: Row = {
    id: s.historyId,
    user_id: userId,
    company: s.company || "Interview",
    role: s.role || "Session",
    duration: s.duration,
    ai_responses_count: s.answers.length,
    transcript: s.transcript,
    type: s.type || "Technical",
    ...(s.jobDescription ? { job_description: s.jobDescription } : {}),
  };
  const instructions = s.customInstructions ? { custom_instructions: s.customInstructions } : {};
  const full = { ...base, ...instructions, ...(s.resumeText ? { resume_text: s.resumeText } : {}) };
  return [
    full,
    { ...full, date: utcDate(s.endedAt) },
    { ...base, ...instructions },
    base,
    { id: s.historyId, user_id: userId, company: base.company, role: base.role, duration: base.duration, type: base.type },
  ];
}

/** The `session_qna` rows: answers without a question or an answer are left out. */
export function answerRows(s: SessionSnapshot, historyId: string): Row[] {
  const rows: Row[] = [];
  s.answers.forEach((a, index) => {
    const question = trimmed(a.question);
    const answer = trimmed(a.answer);
    if (!question || !answer) return;
    rows.push({
      id: s.qnaIds[index],
      history_log_id: historyId,
      question,
      answer,
      screenshots: Array.isArray(a.screenshots) ? a.screenshots : [],
      sort_order: index,
    });
  });
  return rows;
}

/** Most of one answers request: screenshots make rows large, and the service caps a request's body. */
export const ANSWER_BATCH_BYTES = 4 * 1024 * 1024;

/** The rows in order, in requests of at most `limit` bytes of JSON (a larger row goes alone). */
export function answerBatches(rows: Row[], limit = ANSWER_BATCH_BYTES): Row[][] {
  const batches: Row[][] = [];
  let current: Row[] = [];
  let size = 2;
  for (const row of rows) {
    const bytes = JSON.stringify(row).length + 1;
    if (current.length > 0 && size + bytes > limit) {
      batches.push(current);
      current = [];
      size = 2;
    }
    current.push(row);
    size += bytes;
  }
  if (current.length > 0) batches.push(current);
  return batches;
}

// ---- Saving ----

const DUPLICATE_KEY = "23505";

/**
 * Whether an error may pass with time (network, service down, signed out, throttled), as
 * opposed to the database refusing what was sent.
 */
export function isTransient(error: DbError): boolean {
  if (error.status !== undefined)
    return error.status === 0 || error.status === 401 || error.status === 408 || error.status === 429 || error.status >= 500;
  if (!error.code) return true;
  return error.code.startsWith("08") || error.code === "PGRST301" || error.code === "PGRST303";
}

export interface SavedSession {
  row: Row;
  /** The answers are not stored yet; the pending save keeps them for a later attempt. */
  answersPending: boolean;
}

export type SaveOutcome = { ok: true; saved: SavedSession } | { ok: false; message: string };

async function insertHistoryRow(db: SessionDb, s: SessionSnapshot, userId: string): Promise<DbResult<Row>> {
  let last: DbError | null = null;
  for (const record of historyRecords(s, userId)) {
    const { data, error } = await db.insertHistory(record);
    if (!error && data) return { data };
    if (error?.code === DUPLICATE_KEY) {
      // An earlier attempt got through: the row is there.
      const existing = await db.readHistory(s.historyId);
      if (!existing.error && existing.data) return { data: existing.data };
      return { error: existing.error ?? { message: HISTORY_SAVE_FAILED } };
    }
    last = error ?? null;
  }
  return { error: last ?? { message: HISTORY_SAVE_FAILED } };
}

/** One attempt at saving `s`. Safe to repeat, and to run from both windows at once. */
export async function saveSession(db: SessionDb, s: PendingSave | SessionSnapshot): Promise<SaveOutcome> {
  try {
    const user = await db.currentUser();
    if (user.error) return { ok: false, message: user.error.message || SESSION_SAVE_FAILED };
    const userId = user.data?.id;
    if (!userId) return { ok: false, message: NOT_AUTHENTICATED };
    // Never file one user's session under another's account, nor one nobody recorded under anyone's.
    if (s.userId !== userId) return { ok: false, message: OTHER_ACCOUNT };

    let row: Row;
    if ((s as PendingSave).historySaved) {
      const existing = await db.readHistory(s.historyId);
      if (existing.error || !existing.data) return { ok: false, message: existing.error?.message || HISTORY_SAVE_FAILED };
      row = existing.data;
    } else {
      const inserted = await insertHistoryRow(db, s, userId);
      if (inserted.error || !inserted.data) return { ok: false, message: inserted.error?.message || HISTORY_SAVE_FAILED };
      row = inserted.data;
    }

    let answersPending = false;
    for (const batch of answerBatches(answerRows(s, String(row.id ?? s.historyId)))) {
      const { error } = await db.insertAnswers(batch);
      if (error) {
        console.error("Saving the session's answers failed:", error.message);
        // A refusal of what was sent will not change; anything else is tried again later.
        answersPending ||= isTransient(error);
      }
    }
    return { ok: true, saved: { row, answersPending } };
  } catch (error) {
    return { ok: false, message: error instanceof Error && error.message ? error.message : SESSION_SAVE_FAILED };
  }
}

// ---- Pending saves in local storage ----

export interface PendingStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function readPendingSaves(storage: PendingStorage | undefined): PendingSave[] {
  try {
    const raw = storage?.getItem(PENDING_SAVES_KEY);
    if (!raw) return [];
    const parsed = JSON.parse(raw) as unknown;
    const saves = isObject(parsed) && isObject(parsed.state) ? parsed.state.saves : null;
    return Array.isArray(saves) ? saves.filter(isPendingSave) : [];
  } catch {
    return [];
  }
}

function isPendingSave(v: unknown): v is PendingSave {
  return (
    isObject(v) &&
    typeof v.historyId === "string" &&
    v.historyId !== "" &&
    typeof v.sessionId === "string" &&
    typeof v.userId === "string" &&
    Array.isArray(v.answers) &&
    Array.isArray(v.qnaIds) &&
    Array.isArray(v.transcript)
  );
}

const withoutScreenshots = (s: PendingSave): PendingSave =>
  s.answers.some((a) => a.screenshots.length > 0)
    ? { ...s, answers: s.answers.map((a) => ({ ...a, screenshots: [] })), screenshotsDropped: true }
    : s;

/**
 * Writes the list; answers whether it is stored. When it does not fit, screenshots are the
 * first thing to go: the transcript and the answers are what the user cannot get back.
 */
export function writePendingSaves(storage: PendingStorage | undefined, saves: readonly PendingSave[]): boolean {
  if (!storage) return false;
  const write = (list: readonly PendingSave[]) => {
    if (list.length === 0) storage.removeItem(PENDING_SAVES_KEY);
    else storage.setItem(PENDING_SAVES_KEY, JSON.stringify({ state: { saves: list }, version: PENDING_SAVES_VERSION }));
  };
  try {
    write(saves);
    return true;
  } catch {
    // Full: try again with the screenshots of the oldest saves left out, one by one.
  }
  const list = [...saves];
  for (let i = 0; i < list.length; i++) {
    list[i] = withoutScreenshots(list[i]);
    try {
      write(list);
      return true;
    } catch {
      // still too big
    }
  }
  return false;
}

/** Changes the stored list in one read-modify-write, so another window's entries survive. */
export function updatePendingSaves(storage: PendingStorage | undefined, change: (saves: PendingSave[]) => PendingSave[]): boolean {
  return writePendingSaves(storage, change(readPendingSaves(storage)));
}

/** Keeps `save` (replacing an entry of the same session or row), newest last. */
export function putPendingSave(storage: PendingStorage | undefined, save: PendingSave): boolean {
  return updatePendingSaves(storage, (saves) => [
    ...saves.filter((s) => s.historyId !== save.historyId && !(save.sessionId && s.sessionId === save.sessionId)),
    save,
  ]);
}

export function dropPendingSave(storage: PendingStorage | undefined, historyId: string): void {
  updatePendingSaves(storage, (saves) => saves.filter((s) => s.historyId !== historyId));
}

/** The pending saves that `account` may see and file: its own, never another's or nobody's. */
export function pendingSavesOf(storage: PendingStorage | undefined, account: string): PendingSave[] {
  if (!account) return [];
  return readPendingSaves(storage).filter((s) => s.userId === account);
}

/** The pending save of this interview session, if one was started before. */
export function pendingSaveOf(storage: PendingStorage | undefined, sessionId: string): PendingSave | null {
  if (!sessionId) return null;
  return readPendingSaves(storage).find((s) => s.sessionId === sessionId) ?? null;
}
