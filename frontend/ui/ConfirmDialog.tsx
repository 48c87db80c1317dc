import * as AlertDialog from "@radix-ui/react-alert-dialog";
import type { ReactNode } from "react";
import { Button } from "./Button";

export interface ConfirmDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: ReactNode;
  description: ReactNode;
  confirmLabel: string;
  busy?: boolean;
  onConfirm(): void;
}

/** Asks before something that cannot be undone; stays open while the work runs. */
export function ConfirmDialog({ open, onOpenChange, title, description, confirmLabel, busy = false, onConfirm }: ConfirmDialogProps) {
  return (
    <AlertDialog.Root open={open} onOpenChange={(next) => !busy && onOpenChange(next)}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="ui-backdrop" />
        <AlertDialog.Content className="ui-dialog ui-dialog--narrow">
          <div className="ui-dialog__head">
            <AlertDialog.Title className="ui-dialog__title">{title}</AlertDialog.Title>
            <AlertDialog.Description className="ui-dialog__description">{description}</AlertDialog.Description>
          </div>
          <div className="ui-dialog__footer ui-dialog__footer--plain">
            <span className="ui-dialog__note" />
            <AlertDialog.Cancel asChild>
              <Button disabled={busy}>Cancel</Button>
            </AlertDialog.Cancel>
            <Button
              variant="danger"
              busy={busy}
              disabled={busy}
              onClick={(e) => {
                e.preventDefault();
                onConfirm();
              }}
            >
              {confirmLabel}
            </Button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
