import { useState } from "react";
import { Button, Field, Modal, TextInput } from "../../ui";

export function DeleteAccountDialog({
  open,
  onOpenChange,
  busy,
  onConfirm,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  busy: boolean;
  onConfirm(): void;
}) {
  const [text, setText] = useState("");
  // However it closes (also by the screen, after a failed deletion), it opens again empty.
  const [shownOpen, setShownOpen] = useState(open);
  if (open !== shownOpen) {
    setShownOpen(open);
    if (!open) setText("");
  }
  const ready = text === "DELETE";
  return (
    <Modal
      open={open}
      onOpenChange={(next) => {
        if (!busy) onOpenChange(next);
      }}
      size="narrow"
      title="Delete your account?"
      description="This is permanent. All assistants, documents, sessions and remaining credits are removed."
      onSubmit={() => ready && !busy && onConfirm()}
      footer={
        <>
          <span className="ui-dialog__note" />
          <Button disabled={busy} onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button type="submit" variant="danger" disabled={!ready || busy} busy={busy}>
            Delete forever
          </Button>
        </>
      }
    >
      <Field label="Type DELETE to confirm">
        {(id) => (
          <TextInput id={id} value={text} placeholder="DELETE" autoFocus autoComplete="off" onChange={(e) => setText(e.target.value)} />
        )}
      </Field>
    </Modal>
  );
}
