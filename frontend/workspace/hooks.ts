// Small hooks through which the panels read the workspace store.

import { useCallback, useEffect, useMemo, useState } from "react";
import type { DocumentInput } from "./documents";
import { recordKey, type DocType, type WorkspaceDocument } from "./records";
import { createDocument, deleteDocument, updateDocument, useWorkspaceStore } from "./store";
import { useUiStore } from "./uiStore";
import type { WorkspaceStore } from "./workspaceStore";

type ListName = "meetings" | "history" | "documents";

// How each list loads, and the per-user realtime channel that keeps it current.
const LISTS: Record<ListName, { ensure(s: WorkspaceStore, force?: boolean): Promise<void>; realtime?(s: WorkspaceStore): Promise<void> }> =
  {
    meetings: { ensure: (s, force) => s.ensureMeetings(force), realtime: (s) => s.startMeetingsRealtime() },
    history: { ensure: (s, force) => s.ensureHistory(force), realtime: (s) => s.startHistoryRealtime() },
    documents: { ensure: (s, force) => s.ensureDocuments(force) },
  };

/** One list of the store: loaded (and its channel started) on mount while enabled. */
function useList<N extends ListName>(name: N, enabled = true) {
  const data = useWorkspaceStore((s) => s[name]);
  const isLoading = useWorkspaceStore((s) => s[`${name}Loading`]);
  const error = useWorkspaceStore((s) => s[`${name}Error`]);
  useEffect(() => {
    if (!enabled) return;
    const s = useWorkspaceStore.getState();
    void LISTS[name].ensure(s);
    void LISTS[name].realtime?.(s);
  }, [name, enabled]);
  return { data, isLoading, error, refetch: () => LISTS[name].ensure(useWorkspaceStore.getState(), true) };
}

export function useMeetings() {
  return useList("meetings");
}

export function useHistory() {
  const list = useList("history");
  const savedAt = useWorkspaceStore((s) => s.historySavedAt);
  // A session saved elsewhere comes back with its server-side counts.
  useEffect(() => {
    if (savedAt !== 0) void useWorkspaceStore.getState().ensureHistory(true);
  }, [savedAt]);
  return list;
}

export function useHistoryEntry(id: string | null | undefined) {
  const byId = useWorkspaceStore((s) => (id ? s.historyById[id] : undefined));
  const listed = useWorkspaceStore((s) => (id ? s.history.find((h) => recordKey(h) === id) : undefined));
  const loading = useWorkspaceStore((s) => s.historyLoading);
  const error = useWorkspaceStore((s) => s.historyError);
  useEffect(() => {
    if (id) void useWorkspaceStore.getState().ensureHistoryEntry(id);
  }, [id]);
  const data = byId ?? listed ?? null;
  return {
    data,
    isLoading: Boolean(id) && (!data?.historyDetailLoaded || loading),
    error,
    refetch: () => (id ? useWorkspaceStore.getState().ensureHistoryEntry(id, true) : Promise.resolve()),
  };
}

export function useDocuments(options: { type?: DocType | "all"; enabled?: boolean } = {}) {
  const type = options.type ?? "all";
  const { data: all, ...list } = useList("documents", options.enabled ?? true);
  const data = useMemo(() => (type === "all" ? all : all.filter((d) => d.docType === type)), [all, type]);
  return { data, ...list };
}

function useMutation<A extends unknown[], R>(run: (...args: A) => Promise<R>) {
  const [isPending, setPending] = useState(false);
  const mutateAsync = useCallback(
    async (...args: A) => {
      setPending(true);
      try {
        return await run(...args);
      } finally {
        setPending(false);
      }
    },
    [run],
  );
  return { isPending, mutateAsync };
}

async function upload(input: DocumentInput): Promise<WorkspaceDocument> {
  const doc = await createDocument(input);
  useWorkspaceStore.getState().upsertDocument(doc);
  return doc;
}

async function update(input: { id: string; title: string; content: string }): Promise<WorkspaceDocument> {
  const doc = await updateDocument(input.id, input.title, input.content);
  useWorkspaceStore.getState().upsertDocument(doc);
  return doc;
}

async function act(input: { action: "delete"; id: string }): Promise<{ success: true }> {
  if (input.action !== "delete") throw new Error(`Unknown document action: ${String(input.action)}`);
  await deleteDocument(input.id);
  useWorkspaceStore.getState().removeDocument(input.id);
  return { success: true };
}

export const useUploadDocument = () => useMutation(upload);
export const useUpdateDocument = () => useMutation(update);
export const useDocumentAction = () => useMutation(act);

/** Whether list loads or other counted work are under way (the shell's activity bar). */
export const useIsPending = () => useUiStore((s) => s.isPending);
