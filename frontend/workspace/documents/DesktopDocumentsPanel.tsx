import { FileText, MoreHorizontal, NotebookPen, Pencil, Plus, Star, Trash2, Upload } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import {
  Badge,
  Button,
  ConfirmDialog,
  EmptyState,
  IconButton,
  Menu,
  MenuContent,
  MenuItem,
  MenuSeparator,
  MenuTrigger,
  PageHeader,
  SearchInput,
  Segmented,
  Sheet,
  TablePlaceholder,
  toast,
} from "../../ui";
import { formatDate, formatRelative } from "../formats";
import { useDocumentAction, useDocuments, useUpdateDocument, useUploadDocument } from "../hooks";
import type { DocType, WorkspaceDocument } from "../records";
import { useWorkspaceStore } from "../store";
import { DocumentEditor, type EditorState } from "./DocumentEditor";
import { defaultDocumentTitle, docTypeLabel, refusalOf, titleFromFileName, wordCount } from "./documentText";
import { extractResumeText, releaseExtractor } from "./extractResumeText";

type Filter = "all" | DocType;

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export function filterDocuments(docs: WorkspaceDocument[], search: string, type: Filter): WorkspaceDocument[] {
  const q = search.trim().toLowerCase();
  return docs.filter(
    (d) => (type === "all" || d.docType === type) && (!q || d.title.toLowerCase().includes(q) || d.content.toLowerCase().includes(q)),
  );
}

export interface DesktopDocumentsPanelProps {
  openNew?: boolean;
  onOpenNewConsumed?(): void;
}

export function DesktopDocumentsPanel({ openNew, onOpenNewConsumed }: DesktopDocumentsPanelProps) {
  const documents = useDocuments();
  const upload = useUploadDocument();
  const update = useUpdateDocument();
  const action = useDocumentAction();
  const [search, setSearch] = useState("");
  const [type, setType] = useState<Filter>("all");
  const [previewId, setPreviewId] = useState<string | null>(null);
  const [editor, setEditor] = useState<EditorState | null>(null);
  const [extracting, setExtracting] = useState(false);
  const [confirmId, setConfirmId] = useState<string | null>(null);

  const openAdd = (docType: DocType = "resume") =>
    setEditor({ editingId: null, title: defaultDocumentTitle(docType), content: "", type: docType, file: null });

  // The palette's "Add document": the add editor for a resume, once per request.
  const [newSeen, setNewSeen] = useState(false);
  if (Boolean(openNew) !== newSeen) {
    setNewSeen(Boolean(openNew));
    if (openNew) setEditor({ editingId: null, title: defaultDocumentTitle("resume"), content: "", type: "resume", file: null });
  }
  useEffect(() => {
    if (openNew) onOpenNewConsumed?.();
  }, [openNew, onOpenNewConsumed]);

  const all = documents.data;
  const rows = useMemo(() => filterDocuments(all, search, type), [all, search, type]);
  const counts = useMemo(
    () => ({ resume: all.filter((d) => d.docType === "resume").length, notes: all.filter((d) => d.docType === "meeting_notes").length }),
    [all],
  );
  const preview = previewId ? all.find((d) => d.id === previewId) : undefined;
  const confirming = confirmId ? all.find((d) => d.id === confirmId) : undefined;

  const openEdit = (doc: WorkspaceDocument) => {
    setPreviewId(null);
    setEditor({ editingId: doc.id, title: doc.title, content: doc.content, type: doc.docType, file: null });
  };

  // The file being read: stopped (its worker ended) when the user closes the editor, drops
  // the file or leaves the screen.
  const reading = useRef<AbortController | null>(null);
  const stopReading = () => {
    if (!reading.current) return;
    reading.current.abort();
    reading.current = null;
    setExtracting(false);
  };
  useEffect(
    () => () => {
      reading.current?.abort();
      releaseExtractor();
    },
    [],
  );

  const closeEditor = () => {
    stopReading();
    releaseExtractor();
    setEditor(null);
  };

  const onFile = async (file: File) => {
    const refusal = refusalOf(file);
    if (refusal) {
      toast.error(refusal);
      return;
    }
    stopReading();
    const controller = new AbortController();
    reading.current = controller;
    setEditor((e) => (e ? { ...e, file } : e));
    setExtracting(true);
    try {
      // Only the stored length is read and shown for review; it also keeps the editor light with a long file.
      const text = await extractResumeText(file, controller.signal);
      if (controller.signal.aborted) return;
      setEditor((e) => (e ? { ...e, content: text, title: titleFromFileName(file.name) } : e));
      toast.success("Text extracted");
    } catch (err) {
      // Given up by the user: nothing to report.
      if (controller.signal.aborted) return;
      setEditor((e) => (e ? { ...e, file: null } : e));
      toast.error(messageOf(err, "Could not extract resume text"));
    } finally {
      if (reading.current === controller) {
        reading.current = null;
        setExtracting(false);
      }
    }
  };

  const save = async () => {
    if (!editor || extracting) return;
    const title = editor.title.trim();
    const content = editor.content.trim();
    if (!title || !content) return;
    try {
      let saved: WorkspaceDocument;
      if (editor.editingId) {
        saved = await update.mutateAsync({ id: editor.editingId, title, content });
        toast.success("Document updated");
      } else {
        saved = await upload.mutateAsync({
          title,
          content,
          fileType: editor.file?.type || "text/plain",
          fileSize: editor.file?.size ?? content.length,
          docType: editor.type,
        });
        toast.success("Document added");
      }
      closeEditor();
      setPreviewId(saved.id);
    } catch (e) {
      toast.error(messageOf(e, "Failed to save document"));
    }
  };

  const remove = async () => {
    if (!confirmId) return;
    try {
      try {
        await action.mutateAsync({ action: "delete", id: confirmId });
      } catch (e) {
        // Removed meanwhile (realtime already dropped it): what the user asked for is done.
        if (useWorkspaceStore.getState().documents.some((d) => d.id === confirmId)) throw e;
      }
      toast.success("Document removed");
      if (previewId === confirmId) setPreviewId(null);
      setConfirmId(null);
    } catch (e) {
      toast.error(messageOf(e, "Failed to remove"));
    }
  };

  const loading = documents.isLoading && all.length === 0;

  return (
    <div className="ws-screen">
      <PageHeader
        title="Documents"
        count={all.length}
        description="Resumes and notes the assistant can answer from."
        actions={
          <Button variant="primary" icon={Plus} onClick={() => openAdd("resume")}>
            Add document
          </Button>
        }
      />
      {loading ? (
        <TablePlaceholder rows={5} label="Loading documents" />
      ) : all.length === 0 ? (
        <EmptyState
          icon={FileText}
          title="Add your resume"
          text="Upload a PDF or DOCX — we extract the text so every assistant can use it."
        >
          <Button variant="primary" icon={Upload} onClick={() => openAdd("resume")}>
            Upload resume
          </Button>
          <Button icon={NotebookPen} onClick={() => openAdd("meeting_notes")}>
            Add a note
          </Button>
        </EmptyState>
      ) : (
        <>
          <div className="ws-toolbar">
            <SearchInput value={search} onChange={setSearch} placeholder="Search titles and content" />
            <Segmented
              label="Document type"
              value={type}
              onChange={setType}
              options={[
                { value: "all", label: "All", count: all.length },
                { value: "resume", label: "Resumes", count: counts.resume },
                { value: "meeting_notes", label: "Notes", count: counts.notes },
              ]}
            />
          </div>
          {rows.length === 0 ? (
            <EmptyState icon={FileText} title="No matches" text="Try a different search or filter." />
          ) : (
            <div className="ui-table-wrap">
              <table className="ui-table">
                <colgroup>
                  <col />
                  <col style={{ width: 170 }} />
                  <col style={{ width: 80 }} />
                  <col style={{ width: 110 }} />
                  <col style={{ width: 52 }} />
                </colgroup>
                <thead>
                  <tr>
                    <th>Name</th>
                    <th>Type</th>
                    <th className="num">Words</th>
                    <th>Added</th>
                    <th>
                      <span className="visually-hidden">Actions</span>
                    </th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((d) => {
                    const Icon = d.docType === "meeting_notes" ? NotebookPen : FileText;
                    return (
                      <tr key={d.id} data-clickable="true" data-active={d.id === previewId} onClick={() => setPreviewId(d.id)}>
                        <td>
                          <div className="ui-cell-main">
                            <span className={`ws-doc-icon ws-doc-icon--${d.docType}`}>
                              <Icon size={16} aria-hidden />
                            </span>
                            <div className="ui-cell-text">
                              <span className="ui-cell-title">{d.title}</span>
                              <span className="ui-cell-sub">{d.content.slice(0, 90) || "Empty"}</span>
                            </div>
                          </div>
                        </td>
                        <td>
                          <div className="ws-badges">
                            <Badge tone={d.docType === "resume" ? "accent" : "info"}>{docTypeLabel(d.docType)}</Badge>
                            {d.isPrimary && (
                              <Badge tone="success" icon={Star}>
                                Primary
                              </Badge>
                            )}
                          </div>
                        </td>
                        <td className="num">{wordCount(d.content).toLocaleString()}</td>
                        <td className="ws-muted">{formatRelative(d.createdAt)}</td>
                        <td onClick={(e) => e.stopPropagation()}>
                          <Menu>
                            <MenuTrigger asChild>
                              <IconButton label="More actions" icon={MoreHorizontal} tip={false} />
                            </MenuTrigger>
                            <MenuContent>
                              <MenuItem icon={Pencil} onSelect={() => openEdit(d)}>
                                Edit
                              </MenuItem>
                              <MenuSeparator />
                              <MenuItem icon={Trash2} danger onSelect={() => setConfirmId(d.id)}>
                                Delete
                              </MenuItem>
                            </MenuContent>
                          </Menu>
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </div>
          )}
        </>
      )}

      <Sheet
        open={preview !== undefined}
        onOpenChange={(open) => !open && setPreviewId(null)}
        title={preview?.title ?? ""}
        description={
          preview
            ? `${docTypeLabel(preview.docType)} · Added ${formatDate(preview.createdAt)} · ${wordCount(preview.content).toLocaleString()} words`
            : ""
        }
        footer={
          preview && (
            <>
              <Button variant="danger-ghost" icon={Trash2} onClick={() => setConfirmId(preview.id)}>
                Delete
              </Button>
              <span className="ui-dialog__note" />
              <Button variant="primary" icon={Pencil} onClick={() => openEdit(preview)}>
                Edit
              </Button>
            </>
          )
        }
      >
        <pre className="ws-pre">{preview?.content || "No content in this document."}</pre>
      </Sheet>

      <DocumentEditor
        editor={editor}
        onChange={(change) => setEditor((e) => (e ? { ...e, ...change } : e))}
        onSwitchType={(next) => {
          // A note has no file: one still being read is dropped.
          if (next === "meeting_notes") stopReading();
          setEditor((e) =>
            e ? { ...e, type: next, title: defaultDocumentTitle(next), file: next === "meeting_notes" ? null : e.file } : e,
          );
        }}
        onFile={(file) => void onFile(file)}
        extracting={extracting}
        busy={upload.isPending || update.isPending}
        onSave={() => void save()}
        onClose={closeEditor}
      />
      <ConfirmDialog
        open={confirmId !== null}
        onOpenChange={(open) => !open && setConfirmId(null)}
        title={`Delete “${confirming?.title || "document"}”?`}
        description="Assistants that reference it keep their copied text."
        confirmLabel="Delete"
        busy={action.isPending}
        onConfirm={() => void remove()}
      />
    </div>
  );
}
