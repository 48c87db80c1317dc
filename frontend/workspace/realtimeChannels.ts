// Realtime channels of the workspace store: the signed-in user's channel per table (the
// application-wide channel lives in WorkspaceRealtimeSync).

import type { RealtimeChannel, SupabaseClient } from "@supabase/supabase-js";
import { asRow, dropUndefined, normalizeHistory, normalizeMeeting, recordKey, type HistoryItem, type MeetingRecord } from "./records";

/**
 * A new channel of this name. The client hands back an existing channel of the same name,
 * and one still leaving (removal waits for the server) refuses new handlers, so a channel
 * restarted under its own name (a remount, the same user again) first waits for the old
 * one to go.
 */
export async function freshChannel(client: SupabaseClient, name: string): Promise<RealtimeChannel> {
  const topic = `realtime:${name}`;
  for (const stale of client.getChannels().filter((c) => c.topic === topic)) {
    try {
      await client.removeChannel(stale);
    } catch {
      // Gone or never joined: the new channel replaces it either way.
    }
  }
  return client.channel(name);
}

/** The per-user channels: one per table, started by the list hooks. */
export type UserChannelKind = "meetings" | "history";

/** What the per-user channels need of the workspace store. */
export interface UserChannelStore {
  removeMeeting(id: string): void;
  upsertMeeting(meeting: Partial<MeetingRecord>): void;
  removeHistory(id: string): void;
  upsertHistory(item: Partial<HistoryItem>): void;
  historyById: Record<string, HistoryItem>;
}

export interface UserChannelDeps {
  client: SupabaseClient;
  log: Pick<Console, "warn">;
  userId: () => Promise<string | null>;
  store: () => UserChannelStore;
  isReady: (kind: UserChannelKind) => boolean;
  setReady: (kind: UserChannelKind, ready: boolean) => void;
}

interface Subscription {
  userId: string;
  channel: RealtimeChannel;
}

type Bind = (channel: RealtimeChannel, uid: string, current: () => boolean) => RealtimeChannel;

/** A delete's old row may carry only the key; the channel's filter already scoped it to the user. */
function deletedKey(payload: { old: unknown }, uid: string): string {
  const old = asRow(payload.old);
  const key = recordKey(old);
  return key && (old.user_id === undefined || old.user_id === uid) ? key : "";
}

/**
 * Starts and stops the signed-in user's channel per table. Each start keeps a channel that
 * is already ready for the same user, or replaces it; the handlers of a replaced channel
 * drop their late events.
 */
export function createUserChannels(deps: UserChannelDeps) {
  const { client, log } = deps;
  const subs: Record<UserChannelKind, Subscription | null> = { meetings: null, history: null };
  // Bumped by stopAll: starts still under way drop their channel.
  let generation = 0;

  function removeSubscription(sub: Subscription | null): void {
    if (!sub) return;
    void client.removeChannel(sub.channel).catch((error) => log.warn("[workspace] realtime cleanup failed:", error));
  }

  async function start(kind: UserChannelKind, name: (uid: string) => string, bind: Bind): Promise<void> {
    const uid = await deps.userId().catch(() => null);
    if (!uid) return;
    if (subs[kind]?.userId === uid && deps.isReady(kind)) return;
    removeSubscription(subs[kind]);
    subs[kind] = null;
    deps.setReady(kind, true);
    const started = generation;
    let channel: RealtimeChannel | null = null;
    try {
      channel = await freshChannel(client, name(uid));
      if (started !== generation || subs[kind]) {
        // Stopped meanwhile, or another start won the race while the old channel left
        // (the client may have handed both the same channel).
        if ((subs[kind] as Subscription | null)?.channel !== channel) void client.removeChannel(channel).catch(() => undefined);
        return;
      }
      const sub: Subscription = { userId: uid, channel };
      subs[kind] = sub;
      const current = () => subs[kind] === sub;
      bind(channel, uid, current).subscribe((status) => {
        if (!current()) return;
        if (status === "SUBSCRIBED") deps.setReady(kind, true);
        else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT" || status === "CLOSED") {
          subs[kind] = null;
          deps.setReady(kind, false);
        }
      });
    } catch (error) {
      log.warn(`[workspace] ${kind} realtime failed:`, error);
      if (channel) void client.removeChannel(channel).catch(() => undefined);
      subs[kind] = null;
      deps.setReady(kind, false);
    }
  }

  return {
    startMeetings(): Promise<void> {
      return start(
        "meetings",
        (uid) => `meetings_user_${uid}`,
        (channel, uid, current) =>
          channel.on("postgres_changes", { event: "*", schema: "public", table: "meetings", filter: `user_id=eq.${uid}` }, (payload) => {
            if (!current()) return;
            if (payload.eventType === "DELETE") {
              const key = deletedKey(payload, uid);
              if (key) deps.store().removeMeeting(key);
              return;
            }
            const row = asRow(payload.new);
            if (row.user_id !== uid || !recordKey(row)) return;
            if (row.is_assistant === true) deps.store().upsertMeeting(normalizeMeeting(row));
          }),
      );
    },

    startHistory(): Promise<void> {
      return start(
        "history",
        (uid) => `history_logs_user_${uid}`,
        (channel, uid, current) => {
          const filter = { schema: "public", table: "history_logs", filter: `user_id=eq.${uid}` };
          return channel
            .on("postgres_changes", { event: "INSERT", ...filter }, (payload) => {
              if (!current()) return;
              const row = asRow(payload.new);
              const key = recordKey(row);
              if (row.user_id !== uid || !key || deps.store().historyById[key]) return;
              deps.store().upsertHistory(dropUndefined(normalizeHistory(row)));
            })
            .on("postgres_changes", { event: "UPDATE", ...filter }, (payload) => {
              if (!current()) return;
              const row = asRow(payload.new);
              if (row.user_id !== uid || !recordKey(row)) return;
              deps.store().upsertHistory(dropUndefined(normalizeHistory(row)));
            })
            .on("postgres_changes", { event: "DELETE", ...filter }, (payload) => {
              if (!current()) return;
              const key = deletedKey(payload, uid);
              if (key) deps.store().removeHistory(key);
            });
        },
      );
    },

    /** Removes both channels (the session ended); starts under way give theirs up. */
    stopAll(): void {
      generation++;
      removeSubscription(subs.meetings);
      removeSubscription(subs.history);
      subs.meetings = null;
      subs.history = null;
    },
  };
}
