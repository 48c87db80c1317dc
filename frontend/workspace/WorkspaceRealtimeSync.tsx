// The application-wide realtime channel: every change to the user's assistants, sessions
// and documents reaches this window's store, whichever screen is open. Handlers are
// idempotent upserts and removals, so the per-list channels may deliver the same change.

import type { RealtimeChannel, RealtimePostgresChangesPayload, SupabaseClient } from "@supabase/supabase-js";
import { useEffect } from "react";
import { asRow, documentFromRealtime, dropUndefined, normalizeHistory, normalizeMeeting, recordKey } from "./records";
import { useWorkspaceStore } from "./store";
import { freshChannel } from "./realtimeChannels";
import { supabase } from "./supabase";
import type { WorkspaceStore } from "./workspaceStore";

type Change = RealtimePostgresChangesPayload<Record<string, unknown>>;

/** Applies one change of the channel; rows of another user are ignored. */
export function applyWorkspaceChange(store: WorkspaceStore, userId: string, table: string, change: Change): void {
  const kind = (change as { eventType?: string }).eventType;
  if (kind !== "INSERT" && kind !== "UPDATE" && kind !== "DELETE") return;
  const row = asRow(change.eventType === "DELETE" ? change.old : change.new);
  if (row.user_id !== undefined && row.user_id !== userId) return;
  const key = recordKey(row);
  if (!key) return;
  switch (table) {
    case "meetings":
      if (change.eventType === "DELETE") store.removeMeeting(key);
      else if (row.is_assistant === true) store.upsertMeeting(normalizeMeeting(row));
      else store.removeMeeting(key);
      return;
    case "history_logs":
      if (change.eventType === "DELETE") store.removeHistory(key);
      else store.upsertHistory(dropUndefined(normalizeHistory(row)));
      return;
    case "resumes":
      if (change.eventType === "DELETE") store.removeDocument(key);
      else store.upsertDocument(documentFromRealtime(row));
      return;
  }
}

export function subscribeWorkspaceChanges(
  client: SupabaseClient,
  userId: string,
  getStore: () => WorkspaceStore,
  log: Pick<Console, "warn"> = console,
): () => void {
  let stopped = false;
  let channel: RealtimeChannel | null = null;
  void (async () => {
    try {
      const chan = await freshChannel(client, "workspace_realtime_sync");
      if (stopped) {
        void client.removeChannel(chan).catch(() => undefined);
        return;
      }
      channel = chan;
      for (const table of ["meetings", "history_logs", "resumes"]) {
        chan.on("postgres_changes", { event: "*", schema: "public", table, filter: `user_id=eq.${userId}` }, (change: Change) =>
          applyWorkspaceChange(getStore(), userId, table, change),
        );
      }
      chan.subscribe((status, error) => {
        if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") log.warn("Supabase realtime sync subscription error:", error ?? status);
      });
    } catch (error) {
      log.warn("Supabase realtime sync subscription error:", error);
    }
  })();
  return () => {
    stopped = true;
    if (channel) void client.removeChannel(channel).catch(() => undefined);
  };
}

export function WorkspaceRealtimeSync() {
  const userId = useWorkspaceStore((s) => s.currentUser?.id ?? null);
  useEffect(() => {
    if (!userId) return;
    return subscribeWorkspaceChanges(supabase, userId, () => useWorkspaceStore.getState());
  }, [userId]);
  return null;
}
