// The pending saves of this window: the save made when a session ends, and the retries of
// every save that has not reached the service yet, from whichever window ended it. A window
// sees and retries only the saves of the account signed in there: another person's session
// is neither shown nor filed under the wrong account.

import {
  dropPendingSave,
  pendingSavesOf,
  putPendingSave,
  readPendingSaves,
  saveSession,
  type PendingSave,
  type PendingStorage,
  type SaveOutcome,
  type SavedSession,
  type SessionSnapshot,
} from "./sessionSave";

export interface SessionSaverDeps {
  db: import("./sessionSave").SessionDb;
  storage(): PendingStorage | undefined;
  /** The account signed in in this window; empty when none is. */
  account(): string;
  now?: () => number;
  /** Called once per save that reached the service, in the window that made it. */
  onSaved(snapshot: SessionSnapshot, saved: SavedSession): void;
}

export interface SaveResult {
  outcome: SaveOutcome;
  /** The session is kept in local storage and will be saved later. */
  kept: boolean;
}

export interface SessionSaver {
  /** Keeps the session as pending, then tries to save it. */
  save(snapshot: SessionSnapshot): Promise<SaveResult>;
  /** Tries every pending save of this window's account once; answers how many of them are still pending. */
  flush(): Promise<number>;
  /** The pending saves of this window's account. */
  pending(): PendingSave[];
  /** Called when the pending list may have changed (here or in another window). */
  subscribe(listener: () => void): () => void;
  notify(): void;
}

export function createSessionSaver(deps: SessionSaverDeps): SessionSaver {
  const inFlight = new Map<string, Promise<SaveOutcome>>();
  const listeners = new Set<() => void>();
  const now = deps.now ?? Date.now;
  const mine = () => pendingSavesOf(deps.storage(), deps.account());
  const notify = () => {
    for (const l of [...listeners]) l();
  };

  /** One attempt per row at a time in this window; a second caller shares it. */
  function attempt(save: PendingSave): Promise<SaveOutcome> {
    const running = inFlight.get(save.historyId);
    if (running) return running;
    const run = (async () => {
      const outcome = await saveSession(deps.db, save);
      const storage = deps.storage();
      if (outcome.ok) {
        if (outcome.saved.answersPending) putPendingSave(storage, { ...save, historySaved: true, attempts: save.attempts + 1 });
        else dropPendingSave(storage, save.historyId);
        // A retry of answers alone adds nothing new to the history list.
        if (!save.historySaved) deps.onSaved(save, outcome.saved);
      } else if (readPendingSaves(storage).some((s) => s.historyId === save.historyId)) {
        putPendingSave(storage, { ...save, attempts: save.attempts + 1, lastError: outcome.message });
      }
      return outcome;
    })().finally(() => {
      inFlight.delete(save.historyId);
      notify();
    });
    inFlight.set(save.historyId, run);
    return run;
  }

  return {
    async save(snapshot) {
      const storage = deps.storage();
      const existing = readPendingSaves(storage).find((s) => s.historyId === snapshot.historyId);
      const pending: PendingSave = existing
        ? { ...snapshot, historySaved: existing.historySaved, attempts: existing.attempts }
        : { ...snapshot, attempts: 0 };
      const kept = putPendingSave(storage, pending);
      notify();
      const outcome = await attempt(pending);
      return { outcome, kept: !outcome.ok && kept };
    },
    async flush() {
      for (const save of mine()) if (!(save.heldUntil !== undefined && save.heldUntil > now())) await attempt(save);
      return mine().length;
    },
    pending: mine,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    notify,
  };
}
