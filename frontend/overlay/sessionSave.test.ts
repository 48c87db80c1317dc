import { describe, expect, it, vi } from "vitest";
import {
  ANSWER_BATCH_BYTES,
  EMPTY_TRANSCRIPT_ITEM,
  historyRecords,
  NOT_AUTHENTICATED,
  OTHER_ACCOUNT,
  PENDING_SAVES_KEY,
  putPendingSave,
  readPendingSaves,
  saveSession,
  sessionSnapshot,
  type DbError,
  type OverlayAnswer,
  type PendingSave,
  type SessionDb,
  type SessionSnapshot,
} from "./sessionSave";
import { createSessionSaver } from "./sessionSaver";

type Row = Record<string, unknown>;

/**
 * A database with unique ids, a fixed set of history columns, and switches for the faults
 * that matter: the service down, and a response lost after the rows were written.
 */
function fakeDb({
  columns = [
    "id",
    "user_id",
    "company",
    "role",
    "duration",
    "ai_responses_count",
    "transcript",
    "type",
    "job_description",
    "custom_instructions",
    "resume_text",
    "date",
  ],
} = {}) {
  const history = new Map<string, Row>();
  const qna = new Map<string, Row>();
  const state = { down: false, loseNextResponse: false, qnaDown: false, user: "user-1" as string | null };
  /** The rows and JSON size of each answers request. */
  const answerRequests: Array<{ rows: number; size: number }> = [];
  const offline: DbError = { message: "TypeError: Failed to fetch", status: 0 };
  const db: SessionDb = {
    async currentUser() {
      if (state.down) return { error: offline };
      return { data: state.user ? { id: state.user } : null };
    },
    async insertHistory(record) {
      if (state.down) return { error: offline };
      const missing = Object.keys(record).find((k) => !columns.includes(k));
      if (missing)
        return {
          error: { message: `Could not find the '${missing}' column of 'history_logs' in the schema cache`, code: "PGRST204", status: 400 },
        };
      const id = String(record.id);
      if (history.has(id)) return { error: { message: "duplicate key value violates unique constraint", code: "23505", status: 409 } };
      history.set(id, { ...record, created_at: "2026-03-04T05:06:07.000Z" });
      if (state.loseNextResponse) {
        state.loseNextResponse = false;
        return { error: offline };
      }
      return { data: history.get(id) };
    },
    async readHistory(id) {
      if (state.down) return { error: offline };
      const row = history.get(id);
      return row ? { data: row } : { error: { message: "not found", code: "PGRST116", status: 406 } };
    },
    async insertAnswers(rows) {
      answerRequests.push({ rows: rows.length, size: JSON.stringify(rows).length });
      if (state.down || state.qnaDown) return { error: offline };
      for (const row of rows) if (!qna.has(String(row.id))) qna.set(String(row.id), row);
      return { data: null };
    },
  };
  return { db, history, qna, state, answerRequests };
}

const answer = (n: number, extra: Partial<OverlayAnswer> = {}): OverlayAnswer => ({
  id: `00000000-0000-4000-8000-00000000000${n}`,
  question: `Question ${n}`,
  answer: `Answer ${n}`,
  screenshots: [],
  timestamp: "2026-03-04T05:00:00.000Z",
  ...extra,
});

function snapshot(extra: Partial<Parameters<typeof sessionSnapshot>[0]> = {}): SessionSnapshot {
  let n = 0;
  return sessionSnapshot({
    historyId: "11111111-1111-4111-8111-111111111111",
    sessionId: "session-a",
    userId: "user-1",
    endedAt: Date.parse("2026-03-04T23:59:00Z"),
    config: {
      company: " Acme ",
      jobRole: "Staff Engineer",
      interviewType: "",
      jobDescription: "",
      customInstructions: "Be brief",
      resume: "CV text",
    },
    duration: 754,
    transcript: [{ id: "t1", speaker: "interviewer", text: "Hello" }],
    answers: [answer(1), answer(2, { question: "  ", answer: "dropped" }), answer(3, { screenshots: ["data:image/jpeg;base64,AA"] })],
    newId: () => `22222222-2222-4222-8222-00000000000${++n}`,
    ...extra,
  });
}

function memoryStorage(limit = Infinity) {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (v.length > limit) throw new DOMException("quota", "QuotaExceededError");
      data.set(k, v);
    },
    removeItem: (k: string) => void data.delete(k),
  };
}

describe("the records of a saved session", () => {
  it("tries the full record, then with a date, then fewer columns, then the minimum", () => {
    const records = historyRecords(snapshot(), "user-1");
    expect(records.map((r) => Object.keys(r).sort())).toEqual([
      ["ai_responses_count", "company", "custom_instructions", "duration", "id", "resume_text", "role", "transcript", "type", "user_id"],
      [
        "ai_responses_count",
        "company",
        "custom_instructions",
        "date",
        "duration",
        "id",
        "resume_text",
        "role",
        "transcript",
        "type",
        "user_id",
      ],
      ["ai_responses_count", "company", "custom_instructions", "duration", "id", "role", "transcript", "type", "user_id"],
      ["ai_responses_count", "company", "duration", "id", "role", "transcript", "type", "user_id"],
      ["company", "duration", "id", "role", "type", "user_id"],
    ]);
    expect(records[1]).toMatchObject({
      company: "Acme",
      role: "Staff Engineer",
      type: "Technical",
      duration: 754,
      ai_responses_count: 3,
      date: "2026-03-04",
    });
  });

  it("an empty session says so", () => {
    const s = snapshot({
      transcript: [],
      config: { company: "", jobRole: "", interviewType: "behavioral", jobDescription: "JD", customInstructions: "", resume: "" },
    });
    expect(s.transcript).toEqual([EMPTY_TRANSCRIPT_ITEM]);
    expect(historyRecords(s, "u")[0]).toMatchObject({ company: "Interview", role: "Session", type: "behavioral", job_description: "JD" });
  });
});

describe("saving", () => {
  it("falls back to the record the database accepts, and files answers with a question and an answer", async () => {
    const { db, history, qna } = fakeDb({
      columns: ["id", "user_id", "company", "role", "duration", "ai_responses_count", "transcript", "type", "custom_instructions"],
    });
    const outcome = await saveSession(db, snapshot());
    expect(outcome.ok).toBe(true);
    expect([...history.values()][0]).toMatchObject({ custom_instructions: "Be brief" });
    expect([...history.values()][0]).not.toHaveProperty("resume_text");
    expect([...qna.values()].map((r) => [r.question, r.sort_order, r.screenshots])).toEqual([
      ["Question 1", 0, []],
      ["Question 3", 2, ["data:image/jpeg;base64,AA"]],
    ]);
  });

  it.each<[string, string, string | null, string | null]>([
    ["the service is down", "user-1", "down", "TypeError: Failed to fetch"],
    ["nobody is signed in", "user-1", null, NOT_AUTHENTICATED],
    ["another account is signed in", "user-1", "user-2", OTHER_ACCOUNT],
    ["nobody recorded it and an account is signed in", "", "user-2", OTHER_ACCOUNT],
    ["its own account is signed in", "user-1", "user-1", null],
  ])("is filed only by the account that recorded it: %s", async (_what, recordedBy, signedIn, message) => {
    const f = fakeDb();
    if (signedIn === "down") f.state.down = true;
    else f.state.user = signedIn;
    const outcome = await saveSession(f.db, snapshot({ userId: recordedBy }));
    if (message === null) {
      expect(outcome.ok).toBe(true);
      expect([...f.history.values()].map((r) => r.user_id)).toEqual([recordedBy]);
    } else {
      expect(outcome).toEqual({ ok: false, message });
      expect(f.history.size).toBe(0);
    }
  });

  it("a response lost after the row was written: the next attempt takes the row, one row in all", async () => {
    const f = fakeDb();
    f.state.loseNextResponse = true;
    const first = await saveSession(f.db, snapshot());
    // The lost response made the full record look refused; the fall-backs found the row.
    expect(first.ok).toBe(true);
    const again = await saveSession(f.db, snapshot());
    expect(again.ok).toBe(true);
    expect(f.history.size).toBe(1);
    expect(f.qna.size).toBe(2);
  });

  it("answers heavy with screenshots go in requests the service accepts, every answer once", async () => {
    const shot = (kb: number) => "data:image/jpeg;base64," + "A".repeat(kb * 1024);
    const f = fakeDb();
    const answers = [
      answer(1, { screenshots: [shot(1500), shot(1500)] }),
      answer(2, { screenshots: [shot(1500)] }),
      answer(3),
      answer(4, { screenshots: Array.from({ length: 10 }, () => shot(550)) }),
      answer(5, { screenshots: [shot(100)] }),
    ];
    expect((await saveSession(f.db, snapshot({ answers }))).ok).toBe(true);
    // Each request fits, or is one answer that cannot be split (ten large screenshots).
    expect(f.answerRequests.map((r) => r.size <= ANSWER_BATCH_BYTES || r.rows === 1)).not.toContain(false);
    expect(f.answerRequests.map((r) => r.rows)).toEqual([1, 2, 1, 1]);
    expect([...f.qna.values()].map((r) => r.sort_order)).toEqual([0, 1, 2, 3, 4]);
  });

  it("answers that could not be sent stay pending without failing the save", async () => {
    const f = fakeDb();
    f.state.qnaDown = true;
    const outcome = await saveSession(f.db, snapshot());
    expect(outcome).toMatchObject({ ok: true, saved: { answersPending: true } });
  });
});

describe("pending saves", () => {
  it("a failed save is kept, retried until it lands, and then dropped", async () => {
    const f = fakeDb();
    const storage = memoryStorage();
    const onSaved = vi.fn();
    const saver = createSessionSaver({ db: f.db, storage: () => storage, account: () => "user-1", onSaved });
    f.state.down = true;
    const result = await saver.save(snapshot());
    expect(result).toMatchObject({ outcome: { ok: false }, kept: true });
    expect(readPendingSaves(storage)).toEqual([
      expect.objectContaining({ historyId: snapshot().historyId, attempts: 1, lastError: "TypeError: Failed to fetch" }),
    ]);
    expect(await saver.flush()).toBe(1);
    f.state.down = false;
    expect(await saver.flush()).toBe(0);
    expect(f.history.size).toBe(1);
    expect(onSaved).toHaveBeenCalledTimes(1);
    expect(storage.data.has(PENDING_SAVES_KEY)).toBe(false);
  });

  it("two windows retrying at once, and ending twice, make one row", async () => {
    const f = fakeDb();
    const storage = memoryStorage();
    const overlay = createSessionSaver({ db: f.db, storage: () => storage, account: () => "user-1", onSaved: () => {} });
    const main = createSessionSaver({ db: f.db, storage: () => storage, account: () => "user-1", onSaved: () => {} });
    f.state.down = true;
    await overlay.save(snapshot());
    f.state.down = false;
    await Promise.all([overlay.save(snapshot()), main.flush(), overlay.save(snapshot()), main.flush()]);
    expect(f.history.size).toBe(1);
    expect(f.qna.size).toBe(2);
    expect(readPendingSaves(storage)).toEqual([]);
  });

  it("the window closed during the save: the copy written before sending is saved on the next start", async () => {
    const f = fakeDb();
    const storage = memoryStorage();
    putPendingSave(storage, { ...snapshot(), attempts: 0 });
    const nextStart = createSessionSaver({ db: f.db, storage: () => storage, account: () => "user-1", onSaved: () => {} });
    expect(await nextStart.flush()).toBe(0);
    expect(f.history.size).toBe(1);
  });

  it("answers left over are sent again without a second row", async () => {
    const f = fakeDb();
    const storage = memoryStorage();
    const saver = createSessionSaver({ db: f.db, storage: () => storage, account: () => "user-1", onSaved: () => {} });
    f.state.qnaDown = true;
    expect((await saver.save(snapshot())).outcome.ok).toBe(true);
    expect(readPendingSaves(storage)).toEqual([expect.objectContaining({ historySaved: true })]);
    f.state.qnaDown = false;
    expect(await saver.flush()).toBe(0);
    expect(f.history.size).toBe(1);
    expect(f.qna.size).toBe(2);
  });

  it("a window shows and retries only the pending saves of the account signed in there", async () => {
    const f = fakeDb();
    const storage = memoryStorage();
    const of = (userId: string, n: number): PendingSave => ({
      ...snapshot({ userId, sessionId: `session-${n}`, historyId: `11111111-1111-4111-8111-00000000000${n}` }),
      attempts: 0,
    });
    for (const save of [of("user-1", 1), of("user-2", 2), of("", 3)]) putPendingSave(storage, save);
    let account = "";
    const saver = createSessionSaver({ db: f.db, storage: () => storage, account: () => account, onSaved: () => {} });

    // Signed out: nothing shown, nothing sent.
    f.state.user = null;
    expect(saver.pending()).toEqual([]);
    expect(await saver.flush()).toBe(0);
    expect(f.history.size).toBe(0);

    // Another account: neither the first account's session nor the one nobody recorded.
    account = f.state.user = "user-2";
    expect(saver.pending().map((s) => s.userId)).toEqual(["user-2"]);
    expect(await saver.flush()).toBe(0);
    expect([...f.history.values()].map((r) => r.user_id)).toEqual(["user-2"]);
    expect(readPendingSaves(storage).map((s) => s.userId)).toEqual(["user-1", ""]);

    // The first account back: its own session, into its own account.
    account = f.state.user = "user-1";
    expect(saver.pending().map((s) => s.userId)).toEqual(["user-1"]);
    expect(await saver.flush()).toBe(0);
    expect([...f.history.values()].map((r) => r.user_id)).toEqual(["user-2", "user-1"]);
    expect(readPendingSaves(storage).map((s) => s.userId)).toEqual([""]);
  });

  it("a live session's held copy waits until its hold runs out, then is saved", async () => {
    const f = fakeDb();
    const storage = memoryStorage();
    let now = 1_000;
    putPendingSave(storage, { ...snapshot(), attempts: 0, heldUntil: 61_000 });
    const saver = createSessionSaver({ db: f.db, storage: () => storage, account: () => "user-1", onSaved: () => {}, now: () => now });
    expect(await saver.flush()).toBe(1);
    expect(f.history.size).toBe(0);
    now = 61_001;
    expect(await saver.flush()).toBe(0);
    expect(f.history.size).toBe(1);
  });

  it("when storage is full the screenshots go first, the answers stay", () => {
    const big = "data:image/jpeg;base64," + "A".repeat(50_000);
    const storage = memoryStorage(20_000);
    const s = snapshot({ answers: [answer(1, { screenshots: [big] })] });
    expect(putPendingSave(storage, { ...s, attempts: 0 })).toBe(true);
    const [kept] = readPendingSaves(storage);
    expect(kept.answers[0]).toMatchObject({ answer: "Answer 1", screenshots: [] });
    expect(kept.screenshotsDropped).toBe(true);
  });

  it("a broken or foreign record reads as nothing pending", () => {
    const storage = memoryStorage();
    storage.setItem(PENDING_SAVES_KEY, "{not json");
    expect(readPendingSaves(storage)).toEqual([]);
    storage.setItem(PENDING_SAVES_KEY, JSON.stringify({ state: { saves: [{ historyId: 5 }, null] }, version: 1 }));
    expect(readPendingSaves(storage)).toEqual([]);
  });
});
