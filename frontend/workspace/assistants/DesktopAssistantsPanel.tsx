import { AudioLines, Bot, Copy, MoreHorizontal, Pencil, Plus, Trash2 } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import {
  Avatar,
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
  TablePlaceholder,
  toast,
} from "../../ui";
import { formatRelative } from "../formats";
import { useDocuments, useMeetings } from "../hooks";
import type { MeetingRecord } from "../records";
import { deleteAssistant, saveAssistant, useWorkspaceStore } from "../store";
import { AssistantModal } from "./AssistantModal";
import {
  assistantContextLabel,
  assistantIdOf,
  EMPTY_CONTEXT_FORM,
  formFromAssistant,
  isFormComplete,
  newestFirst,
  type ContextForm,
} from "./contextForm";

type Sort = "recent" | "name";

export interface DesktopAssistantsPanelProps {
  onLaunch(assistantId: string): void;
  openNew?: boolean;
  onOpenNewConsumed?(): void;
}

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

/** Filters by name or instructions (ignoring case) and sorts newest first or by name. */
export function visibleAssistants(list: MeetingRecord[], filter: string, sort: Sort): MeetingRecord[] {
  const q = filter.trim().toLowerCase();
  const matched = q
    ? list.filter((m) => (m.company ?? "").toLowerCase().includes(q) || (m.customInstructions ?? m.notes ?? "").toLowerCase().includes(q))
    : list;
  return sort === "recent" ? newestFirst(matched) : [...matched].sort((a, b) => (a.company ?? "").localeCompare(b.company ?? ""));
}

export function DesktopAssistantsPanel({ onLaunch, openNew, onOpenNewConsumed }: DesktopAssistantsPanelProps) {
  const meetings = useMeetings();
  const documents = useDocuments();
  const [filter, setFilter] = useState("");
  const [sort, setSort] = useState<Sort>("recent");
  const [editor, setEditor] = useState<{ id: string | null } | null>(null);
  const [form, setForm] = useState<ContextForm>(EMPTY_CONTEXT_FORM);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [duplicating, setDuplicating] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<MeetingRecord | null>(null);
  const [deleting, setDeleting] = useState(false);

  const openEditor = (meeting: MeetingRecord | null) => {
    setError(null);
    setForm(meeting ? formFromAssistant(meeting, documents.data) : EMPTY_CONTEXT_FORM);
    setEditor({ id: meeting ? assistantIdOf(meeting) : null });
  };

  // The palette's or Home's "New assistant": a fresh form, once per request.
  const [newSeen, setNewSeen] = useState(false);
  if (Boolean(openNew) !== newSeen) {
    setNewSeen(Boolean(openNew));
    if (openNew) {
      setError(null);
      setForm(EMPTY_CONTEXT_FORM);
      setEditor({ id: null });
    }
  }
  useEffect(() => {
    if (openNew) onOpenNewConsumed?.();
  }, [openNew, onOpenNewConsumed]);

  const rows = useMemo(() => visibleAssistants(meetings.data, filter, sort), [meetings.data, filter, sort]);

  const save = async () => {
    if (!editor) return;
    if (!isFormComplete(form)) {
      setError("Name and context are required.");
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await saveAssistant(form, editor.id);
      toast.success(editor.id ? "Assistant saved" : "Assistant created");
      setEditor(null);
    } catch (e) {
      setError(messageOf(e, "Failed to save assistant"));
    } finally {
      setSaving(false);
    }
  };

  const duplicate = async (meeting: MeetingRecord) => {
    const id = assistantIdOf(meeting);
    setDuplicating(id);
    try {
      const copy = formFromAssistant(meeting, documents.data);
      await saveAssistant({ ...copy, company: `${copy.company} (Copy)` }, null);
      toast.success("Assistant duplicated");
    } catch (e) {
      toast.error(messageOf(e, "Failed to copy assistant"));
    } finally {
      setDuplicating(null);
    }
  };

  const remove = async () => {
    if (!confirm) return;
    const id = assistantIdOf(confirm);
    setDeleting(true);
    try {
      try {
        await deleteAssistant(id);
      } catch (e) {
        // Removed meanwhile (realtime already dropped it): what the user asked for is done.
        if (useWorkspaceStore.getState().meetings.some((m) => assistantIdOf(m) === id)) throw e;
      }
      useWorkspaceStore.getState().removeMeeting(id);
      if (editor?.id === id) setEditor(null);
      toast.success("Assistant deleted");
      setConfirm(null);
    } catch (e) {
      toast.error(messageOf(e, "Failed to delete assistant"));
    } finally {
      setDeleting(false);
    }
  };

  const loading = meetings.isLoading && meetings.data.length === 0;

  return (
    <div className="ws-screen">
      <PageHeader
        title="Assistants"
        count={meetings.data.length}
        description="Reusable context and instructions. Pick one and go live in a click."
        actions={
          <Button variant="primary" icon={Plus} onClick={() => openEditor(null)}>
            New assistant
          </Button>
        }
      />
      {meetings.error && meetings.data.length === 0 && !loading ? <div className="ws-error">{meetings.error}</div> : null}
      {loading ? (
        <TablePlaceholder rows={5} label="Loading assistants" />
      ) : meetings.data.length === 0 ? (
        <EmptyState
          icon={Bot}
          title="Create your first assistant"
          text="Save your resume, project details and instructions once — reuse them for every interview."
        >
          <Button variant="primary" icon={Plus} onClick={() => openEditor(null)}>
            New assistant
          </Button>
        </EmptyState>
      ) : (
        <>
          <div className="ws-toolbar">
            <SearchInput value={filter} onChange={setFilter} placeholder="Filter assistants" />
            <Segmented
              label="Sort assistants"
              value={sort}
              onChange={setSort}
              options={[
                { value: "recent", label: "Recent" },
                { value: "name", label: "A–Z" },
              ]}
            />
          </div>
          {rows.length === 0 ? (
            <EmptyState icon={Bot} title="No matches" text={`Nothing matches “${filter}”.`} />
          ) : (
            <div className="ui-table-wrap">
              <table className="ui-table">
                <colgroup>
                  <col />
                  <col style={{ width: "26%" }} />
                  <col style={{ width: "14%" }} />
                  <col style={{ width: 150 }} />
                </colgroup>
                <thead>
                  <tr>
                    <th>Assistant</th>
                    <th>Context</th>
                    <th>Created</th>
                    <th className="num">Actions</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((m) => {
                    const id = assistantIdOf(m);
                    const label = assistantContextLabel(m, documents.data);
                    const linked = m.resumeId && documents.data.some((d) => d.id === m.resumeId);
                    return (
                      <tr key={id} data-clickable="true" onClick={() => openEditor(m)}>
                        <td>
                          <div className="ui-cell-main">
                            <Avatar name={m.company} size={30} />
                            <div className="ui-cell-text">
                              <span className="ui-cell-title">{m.company || "Untitled assistant"}</span>
                              <span className="ui-cell-sub">{m.customInstructions || m.notes || "Default interview instructions"}</span>
                            </div>
                          </div>
                        </td>
                        <td>
                          <div className="ws-badges">
                            {label ? (
                              <Badge tone={linked ? "accent" : "neutral"}>{label}</Badge>
                            ) : (
                              <Badge tone="warning">Missing context</Badge>
                            )}
                            {m.projectContext?.trim() ? <Badge tone="info">Projects</Badge> : null}
                          </div>
                        </td>
                        <td className="ws-muted">{formatRelative(m.createdAt)}</td>
                        <td className="num" onClick={(e) => e.stopPropagation()}>
                          <div className="ws-row-actions">
                            <Button size="sm" variant="accent" icon={AudioLines} onClick={() => onLaunch(id)}>
                              Go live
                            </Button>
                            <Menu>
                              <MenuTrigger asChild>
                                <IconButton label="More actions" icon={MoreHorizontal} tip={false} />
                              </MenuTrigger>
                              <MenuContent>
                                <MenuItem icon={Pencil} onSelect={() => openEditor(m)}>
                                  Edit
                                </MenuItem>
                                <MenuItem icon={Copy} disabled={duplicating === id} onSelect={() => void duplicate(m)}>
                                  Duplicate
                                </MenuItem>
                                <MenuSeparator />
                                <MenuItem icon={Trash2} danger onSelect={() => setConfirm(m)}>
                                  Delete
                                </MenuItem>
                              </MenuContent>
                            </Menu>
                          </div>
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
      <AssistantModal
        open={editor !== null}
        onOpenChange={(open) => !open && setEditor(null)}
        intent={editor?.id ? "edit" : "create"}
        form={form}
        onFormChange={(change) => setForm((f) => ({ ...f, ...change }))}
        documents={documents.data}
        documentsLoading={documents.isLoading}
        saving={saving}
        error={error}
        onPrimary={() => void save()}
        onDelete={
          editor?.id
            ? () => {
                const m = meetings.data.find((x) => assistantIdOf(x) === editor.id);
                if (m) setConfirm(m);
              }
            : undefined
        }
      />
      <ConfirmDialog
        open={confirm !== null}
        onOpenChange={(open) => !open && setConfirm(null)}
        title={`Delete ${confirm?.company || "assistant"}?`}
        description="It will be removed from your library. Past sessions stay in history."
        confirmLabel="Delete"
        busy={deleting}
        onConfirm={() => void remove()}
      />
    </div>
  );
}
