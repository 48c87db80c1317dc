// "Save and exit?": the last step of a session. A failed save says why; when the session
// is kept on this computer the user may leave now and it is saved later.

import * as Dialog from "@radix-ui/react-dialog";
import { Loader2 } from "lucide-react";
import type { AccountNotice } from "../overlaySession";
import type { OverlayActions, OverlayViewModel } from "./types";

export const KEPT_TEXT = "The session is kept on this computer and will be saved automatically as soon as the service can be reached.";

/** What the user is told while the session's own account is not signed in here. */
export function accountNoticeText(notice: AccountNotice): string {
  const owner = notice.ownerEmail || "the account that recorded it";
  return notice.kind === "signed-out"
    ? `You were signed out. This call stays here and is kept on this computer: sign in again as ${owner} to save it.`
    : `Another account is signed in. This session is kept on this computer for ${owner}: sign in as that account to save it.`;
}

export function EndDialog({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  const { open, saving, error, kept } = vm.end;
  return (
    <Dialog.Root
      open={open}
      onOpenChange={(next) => {
        if (!next) actions.cancelEnd();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="ov-dialog-backdrop" />
        <Dialog.Content
          className="ov-dialog"
          data-no-drag
          data-overlay-tone={vm.tone}
          onEscapeKeyDown={(e) => {
            if (saving) e.preventDefault();
          }}
          onPointerDownOutside={(e) => {
            if (saving) e.preventDefault();
          }}
        >
          <Dialog.Title className="ov-dialog__title">Save and exit?</Dialog.Title>
          <Dialog.Description className="ov-dialog__text">
            Transcript, AI answers, screenshots, and pinned context save to history automatically.
          </Dialog.Description>
          {error && (
            <div className="ov-dialog__error" role="alert">
              Save failed: {error}
            </div>
          )}
          {error && kept && (
            <p className="ov-dialog__kept" role="status">
              {vm.account ? accountNoticeText(vm.account) : KEPT_TEXT}
            </p>
          )}
          <div className="ov-dialog__buttons">
            <button type="button" className="ov-btn ov-btn--default" disabled={saving} onClick={actions.cancelEnd}>
              Cancel
            </button>
            {kept && (
              <button type="button" className="ov-btn ov-btn--default" disabled={saving} onClick={actions.exitSaveLater}>
                Exit, save later
              </button>
            )}
            <button type="button" className="ov-btn ov-btn--primary" disabled={saving} onClick={actions.save}>
              {saving && <Loader2 size={12} className="ov-spin" aria-hidden />}
              <span className="ov-btn__label">Save &amp; exit</span>
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
