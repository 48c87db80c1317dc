import { AudioLines } from "lucide-react";
import { Banner, Button, Field, Modal, TextArea, TextInput } from "../../ui";
import type { WorkspaceDocument } from "../records";
import { contextFromDocument, interviewLaunchDocumentLabel, isFormComplete, type AssistantIntent, type ContextForm } from "./contextForm";

export interface AssistantModalProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  intent: AssistantIntent;
  form: ContextForm;
  onFormChange(change: Partial<ContextForm>): void;
  documents: WorkspaceDocument[];
  documentsLoading: boolean;
  /** Launch-saved only: the form differs from the saved assistant. */
  dirty?: boolean;
  saving: boolean;
  error?: string | null;
  onPrimary(): void;
  onSecondary?(): void;
  onDelete?(): void;
}

function titleOf(intent: AssistantIntent, name: string): string {
  switch (intent) {
    case "create":
      return "New assistant";
    case "edit":
      return `Edit ${name || "assistant"}`;
    case "launch-saved":
      return `Launch ${name || "assistant"}`;
    default:
      return "Instant session";
  }
}

function descriptionOf(intent: AssistantIntent, dirty: boolean): string {
  switch (intent) {
    case "create":
      return "Save your context once — launch it in one click from Home.";
    case "edit":
      return "Changes apply to every future launch of this assistant.";
    case "launch-saved":
      return dirty
        ? "You've edited this assistant. Save the changes, or use them for this session only."
        : "Review the saved setup, then go live.";
    default:
      return "Same setup as an assistant — go live now, or save it for next time.";
  }
}

function primaryLabel(intent: AssistantIntent, dirty: boolean): string {
  if (intent === "create") return "Create assistant";
  if (intent === "edit") return "Save changes";
  if (intent === "launch-saved" && dirty) return "Save & go live";
  return "Go live";
}

/** The assistant dialog shared by Home and Assistants: create, edit, or review before going live. */
export function AssistantModal(props: AssistantModalProps) {
  const { open, onOpenChange, intent, form, onFormChange, documents, documentsLoading, dirty = false, saving, error } = props;
  const complete = isFormComplete(form);
  const launching = intent === "launch-saved" || intent === "launch-instant";
  const name = form.company.trim();
  const submit = () => {
    if (complete && !saving) props.onPrimary();
  };

  const chooserFirst = documentsLoading ? "Loading…" : documents.length > 0 ? "Paste directly" : "No saved documents";
  const chooser = (
    <select
      className="ui-select"
      aria-label="Saved document"
      value={documents.some((d) => d.id === form.resumeId) ? form.resumeId : ""}
      disabled={documentsLoading || documents.length === 0}
      onChange={(e) => onFormChange(contextFromDocument(documents.find((d) => d.id === e.target.value) ?? null, form))}
    >
      <option value="">{chooserFirst}</option>
      {documents.map((d) => (
        <option key={d.id} value={d.id}>
          {interviewLaunchDocumentLabel(d)}
        </option>
      ))}
    </select>
  );

  const note = !complete ? "Name and context are required." : launching ? "Ready when you are." : null;
  const footer = (
    <>
      {intent === "edit" && props.onDelete ? (
        <>
          <Button variant="danger-ghost" disabled={saving} onClick={props.onDelete}>
            Delete
          </Button>
          <span className="ui-dialog__note" />
        </>
      ) : (
        <span className="ui-dialog__note">{note}</span>
      )}
      {(intent === "create" || intent === "edit") && (
        <Button disabled={saving} onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
      )}
      {intent === "launch-instant" && (
        <Button disabled={!complete || saving} busy={saving} onClick={props.onSecondary}>
          Save as assistant &amp; go live
        </Button>
      )}
      {intent === "launch-saved" && dirty && (
        <Button disabled={!complete || saving} onClick={props.onSecondary}>
          Go live without saving
        </Button>
      )}
      <Button
        type="submit"
        variant={launching ? "accent" : "primary"}
        icon={launching ? AudioLines : undefined}
        disabled={!complete || saving}
        busy={saving && intent !== "launch-instant"}
      >
        {primaryLabel(intent, dirty)}
      </Button>
    </>
  );

  return (
    <Modal
      open={open}
      onOpenChange={(next) => !saving && onOpenChange(next)}
      title={titleOf(intent, name)}
      description={descriptionOf(intent, dirty)}
      size="wide"
      onSubmit={submit}
      footer={footer}
      onOpenAutoFocus={(e) => {
        if (intent === "edit") e.preventDefault();
      }}
    >
      <Field label="Name" required>
        {(id) => (
          <TextInput
            id={id}
            value={form.company}
            placeholder="e.g. Stripe — staff backend engineer"
            autoFocus={intent !== "edit"}
            onChange={(e) => onFormChange({ company: e.target.value })}
          />
        )}
      </Field>
      <Field
        label="Resume or context"
        required
        hint="The assistant answers from this. Pick a saved document or paste directly."
        aside={chooser}
      >
        {(id) => (
          <TextArea
            id={id}
            rows={6}
            value={form.resumeText}
            placeholder="Paste resume, meeting notes, transcript, or any context…"
            onChange={(e) => onFormChange(form.resumeId ? { resumeText: e.target.value, resumeId: "" } : { resumeText: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
                e.preventDefault();
                submit();
              }
            }}
          />
        )}
      </Field>
      <Field label="Project details" hint="Optional. Separate each project with a clear title so answers keep each scope distinct.">
        {(id) => (
          <TextArea
            id={id}
            rows={4}
            value={form.projectContext}
            placeholder={"## Project: Payments Platform (Acme, 2022–2024)\nRole, what you built, challenges, impact…"}
            onChange={(e) => onFormChange({ projectContext: e.target.value })}
          />
        )}
      </Field>
      <Field label="Custom instructions" hint="Optional. Leave empty to use Movra's default interview prompts.">
        {(id) => (
          <TextArea
            id={id}
            rows={3}
            value={form.notes}
            placeholder="Tone, focus areas, rules for the assistant…"
            onChange={(e) => onFormChange({ notes: e.target.value })}
          />
        )}
      </Field>
      {error && <Banner tone="danger">{error}</Banner>}
    </Modal>
  );
}
