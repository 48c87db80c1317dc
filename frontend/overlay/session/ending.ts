// Ending and saving: the end dialog, the session's snapshot for the account that recorded
// it, the save, and the pending copy kept while that account is signed out.

import { dropPendingSave, pendingSaveOf, putPendingSave, sessionSnapshot, type OverlayAnswer } from "../sessionSave";
import type { Account, SessionContext } from "./context";

/** While its account is signed out, the live session's pending copy is refreshed this often… */
export const HOLD_REFRESH_MS = 15_000;
/** …and not retried before this long after the last refresh: a closed window lets it go. */
export const HOLD_MS = 60_000;

export function createEnding(ctx: SessionContext) {
  const { deps, get, set, interview, cancel, shared } = ctx;
  /** The row id of this session's save, once one was made. */
  let historyId = "";
  /** The account that recorded the session: the first one seen signed in, or the kept copy's. */
  let owner: Account | null = null;
  let holdTimer: unknown = null;
  /** Seconds live, pauses not counted: the saved duration. */
  let sessionSeconds = 0;

  // A page opened again on a session already kept (reloaded after a crash while its account
  // was signed out) carries on with the kept copy: its row, its answers and its account.
  {
    const kept = pendingSaveOf(deps.save.storage(), interview().session.id);
    if (kept) {
      historyId = kept.historyId;
      if (kept.userId) owner = { id: kept.userId, email: kept.userEmail ?? "" };
      set({ answered: kept.answers });
      sessionSeconds = kept.duration;
    }
  }

  function openEndDialog(): void {
    if (!get().saving) set({ endDialogOpen: true, controlsOpen: false });
  }

  function cancelEnd(): void {
    if (!get().saving) set({ endDialogOpen: false, saveError: null, saveKept: false });
  }

  function answersToSave(): OverlayAnswer[] {
    const st = get();
    const { session } = interview();
    const answers = [...st.answered];
    const partial = session.currentSuggestion.trim();
    if (st.answering && partial && st.pendingAnswer) {
      answers.push({
        id: shared.inProgressId || deps.newId(),
        question: st.pendingAnswer.question.trim(),
        answer: partial,
        ...(session.currentSuggestionMode ? { mode: session.currentSuggestionMode } : {}),
        screenshots: st.pendingAnswer.screenshots,
        timestamp: new Date(deps.now()).toISOString(),
      });
    }
    return answers;
  }

  async function leave(): Promise<void> {
    interview().resetSession();
    deps.prefetch.clearAllPrefetches();
    if (deps.window.inHost()) await deps.window.closeLiveOverlayWindows("history");
    else deps.navigate("/dashboard/history");
  }

  /** The session as it stands, for the account that recorded it. */
  function snapshotNow(account: Account) {
    const { session, config } = interview();
    // Ending the same session again keeps the row it was given the first time.
    historyId ||= pendingSaveOf(deps.save.storage(), session.id)?.historyId || deps.newId();
    return sessionSnapshot({
      historyId,
      sessionId: session.id || historyId,
      userId: account.id,
      userEmail: account.email,
      endedAt: deps.now(),
      config,
      duration: sessionSeconds,
      transcript: session.transcript,
      answers: answersToSave(),
      newId: deps.newId,
    });
  }

  // ---- The account ----

  /** Keeps the live session as a pending save of its account, refreshed while the call goes on. */
  function hold(): void {
    if (!owner || shared.closed || get().saving) return;
    putPendingSave(deps.save.storage(), { ...snapshotNow(owner), attempts: 0, heldUntil: deps.now() + HOLD_MS });
    cancel(holdTimer);
    holdTimer = deps.timers.setTimeout(() => {
      holdTimer = null;
      if (get().account) hold();
    }, HOLD_REFRESH_MS);
  }

  /** The account is back: the session is saved when it ends, as usual; the held copy goes. */
  function release(): void {
    cancel(holdTimer);
    holdTimer = null;
    const kept = pendingSaveOf(deps.save.storage(), interview().session.id);
    if (kept?.heldUntil !== undefined) dropPendingSave(deps.save.storage(), kept.historyId);
  }

  /**
   * The account signed in in this window changed (null: signed out, here or elsewhere). The
   * call stays on screen whatever happens; while its own account is away the session is
   * kept as that account's pending save and the user is told how to get it saved.
   */
  function accountChanged(account: Account | null): void {
    if (shared.closed) return;
    owner ??= account;
    if (!owner) return;
    if (account && account.id === owner.id) {
      owner = account;
      if (get().account) {
        set({ account: null });
        release();
      }
      return;
    }
    set({ account: { kind: account ? "other-account" : "signed-out", ownerEmail: owner.email } });
    hold();
  }

  async function saveAndExit(): Promise<void> {
    if (get().saving) return;
    set({ saving: true, saveError: null, saveKept: false });
    try {
      cancel(holdTimer);
      holdTimer = null;
      const snapshot = snapshotNow(owner ?? { id: await deps.save.userId(), email: "" });
      const { outcome, kept } = await deps.save.save(snapshot);
      if (outcome.ok) {
        set({ saving: false, endDialogOpen: false });
        await leave();
        return;
      }
      set({ saving: false, saveError: outcome.message, saveKept: kept });
      // The call may go on: the kept copy stays a safety net only, until the session ends.
      if (get().account) hold();
    } catch (error) {
      set({
        saving: false,
        saveError: error instanceof Error && error.message ? error.message : "Failed to save session.",
        saveKept: false,
      });
    }
  }

  /** After a failed save that is kept on this computer: leave now, it is saved later. */
  async function exitSaveLater(): Promise<void> {
    if (get().saving || !get().saveKept) return;
    set({ endDialogOpen: false });
    cancel(holdTimer);
    holdTimer = null;
    const kept = pendingSaveOf(deps.save.storage(), interview().session.id);
    if (kept?.heldUntil !== undefined) {
      // The session has ended: its copy may be saved as soon as its account is back.
      const save = { ...kept };
      delete save.heldUntil;
      putPendingSave(deps.save.storage(), save);
    }
    await leave();
  }

  return {
    openEndDialog,
    cancelEnd,
    saveAndExit,
    exitSaveLater,
    accountChanged,
    /** An answer was added: while the account is away, its kept copy takes it in. */
    answered(): void {
      if (get().account) hold();
    },
    /** A second of the call went by. */
    tick(): void {
      if (!ctx.settings().isPaused) sessionSeconds++;
    },
    sessionSeconds: () => sessionSeconds,
    stop(): void {
      cancel(holdTimer);
      holdTimer = null;
    },
  };
}
