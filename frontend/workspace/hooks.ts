// Small hooks through which the panels read the workspace store.

import { useCallback, useEffect, useMemo, useState } from "react";
import type { DocumentInput } from "./documents";
import { recordKey, type DocType, type WorkspaceDocument } from "./records";
import { createDocument, deleteDocument, updateDocument, useWorkspaceStore } from "./store";

export function useMeetings() {
  const data = useWorkspaceStore((s) => s.meetings);
  const isLoading = useWorkspaceStore((s) => s.meetingsLoading);
  const error = useWorkspaceStore((s) => s.meetingsError);
  useEffect(() => {
    const s = useWorkspaceStore.getState();
    void s.ensureMeetings();
    void s.startMeetingsRealtime();
  }, []);
  return { data, isLoading, error, refetch: () => useWorkspaceStore.getState().ensureMeetings(true) };
}

export function useHistory() {
  const data = useWorkspaceStore((s) => s.history);
  const isLoading = useWorkspaceStore((s) => s.historyLoading);
  const error = useWorkspaceStore((s) => s.historyError);
  const savedAt = useWorkspaceStore((s) => s.historySavedAt);
  useEffect(() => {
    const s = useWorkspaceStore.getState();
    void s.ensureHistory();
    void s.startHistoryRealtime();
  }, []);
  // A session saved elsewhere comes back with its server-side counts.
  useEffect(() => {
    if (savedAt !== 0) void useWorkspaceStore.getState().ensureHistory(true);
  }, [savedAt]);
  return { data, isLoading, error, refetch: () => useWorkspaceStore.getState().ensureHistory(true) };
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
  const enabled = options.enabled ?? true;
  const all = useWorkspaceStore((s) => s.documents);
  const isLoading = useWorkspaceStore((s) => s.documentsLoading);
  const error = useWorkspaceStore((s) => s.documentsError);
  useEffect(() => {
    if (enabled) void useWorkspaceStore.getState().ensureDocuments();
  }, [enabled]);
  const data = useMemo(() => (type === "all" ? all : all.filter((d) => d.docType === type)), [all, type]);
  return { data, isLoading, error, refetch: () => useWorkspaceStore.getState().ensureDocuments(true) };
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
