import { FileUp, Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button, Field, Modal, Segmented, TextArea, TextInput } from "../../ui";
import { MAX_DOCUMENT_CHARS } from "../documents";
import type { DocType } from "../records";
import { RESUME_FILE_ACCEPT, wordCount } from "./documentText";
import { prepareExtractor } from "./extractResumeText";

export interface EditorState {
  editingId: string | null;
  title: string;
  content: string;
  type: DocType;
  file: File | null;
}

export interface DocumentEditorProps {
  editor: EditorState | null;
  onChange(change: Partial<EditorState>): void;
  onSwitchType(type: DocType): void;
  onFile(file: File): void;
  extracting: boolean;
  busy: boolean;
  onSave(): void;
  onClose(): void;
}

/** Add or edit a document; a resume being added can be read from a PDF or DOCX file first. */
export function DocumentEditor({ editor, onChange, onSwitchType, onFile, extracting, busy, onSave, onClose }: DocumentEditorProps) {
  const input = useRef<HTMLInputElement>(null);
  const [dragging, setDragging] = useState(false);
  const adding = editor?.editingId === null;
  const canSave = Boolean(editor && editor.title.trim() && editor.content.trim()) && !extracting && !busy;
  const offersFile = adding && editor?.type === "resume";

  // The file zone is showing: a file is likely next, so the readers load now, not after the choice.
  useEffect(() => {
    if (offersFile) prepareExtractor();
  }, [offersFile]);

  const take = (files: FileList | null) => {
    const first = files?.[0];
    if (first) onFile(first);
    // The same file can be chosen again after a failure.
    if (input.current) input.current.value = "";
  };

  return (
    <Modal
      open={editor !== null}
      onOpenChange={(open) => !open && !busy && onClose()}
      title={adding ? "Add document" : "Edit document"}
      description="Text is what the assistant reads — uploaded files are converted for you."
      size="wide"
      onSubmit={() => canSave && onSave()}
      footer={
        <>
          <span className="ui-dialog__note" />
          {/* Cancel also stops a file being read: a huge file must not hold the user. */}
          <Button disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" variant="primary" disabled={!canSave} busy={busy || extracting}>
            {extracting ? "Extracting…" : adding ? "Add document" : "Save changes"}
          </Button>
        </>
      }
    >
      {editor && adding && (
        <Segmented
          label="Document type"
          value={editor.type}
          onChange={onSwitchType}
          options={[
            { value: "resume", label: "Resume" },
            { value: "meeting_notes", label: "Meeting note" },
          ]}
        />
      )}
      {editor && offersFile && (
        <button
          type="button"
          className="ws-dropzone"
          data-dragging={dragging}
          disabled={extracting}
          onClick={() => input.current?.click()}
          onDragOver={(e) => {
            e.preventDefault();
            setDragging(true);
          }}
          onDragLeave={() => setDragging(false)}
          onDrop={(e) => {
            e.preventDefault();
            setDragging(false);
            if (!extracting) take(e.dataTransfer.files);
          }}
        >
          {extracting ? <Loader2 className="ui-spinner" size={22} aria-hidden /> : <FileUp size={22} aria-hidden />}
          <span className="ws-dropzone__title">{editor.file?.name ?? "Drop a PDF or DOCX, or click to browse"}</span>
          <span className="ws-dropzone__sub">
            {extracting ? "Extracting readable text…" : "Up to 10 MB · text appears below for review"}
          </span>
          <input
            ref={input}
            type="file"
            hidden
            accept={RESUME_FILE_ACCEPT}
            data-testid="document-file"
            onChange={(e) => take(e.target.files)}
          />
        </button>
      )}
      {editor && (
        <>
          <Field label="Title" required>
            {(id) => (
              <TextInput id={id} value={editor.title} placeholder="Document title" onChange={(e) => onChange({ title: e.target.value })} />
            )}
          </Field>
          <Field label="Content" required hint={`${wordCount(editor.content).toLocaleString()} words`}>
            {(id) => (
              <TextArea
                id={id}
                rows={10}
                // What is kept is what is shown: a longer paste stops at the stored length.
                maxLength={MAX_DOCUMENT_CHARS}
                value={editor.content}
                disabled={extracting}
                placeholder={editor.type === "resume" ? "Upload above, or paste the resume text here." : "Paste the meeting note here."}
                onChange={(e) => onChange({ content: e.target.value })}
              />
            )}
          </Field>
        </>
      )}
    </Modal>
  );
}
