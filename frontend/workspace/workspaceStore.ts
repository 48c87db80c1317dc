// The signed-in user's workspace data for this window: user, assistants, history and
// documents, read from the database (always filtered by the user's id) and kept current
// by realtime. Ensure actions load once and can be forced; none of them throws.

import type { RealtimeChannel, SupabaseClient } from "@supabase/supabase-js";
import { create, type StoreApi, type UseBoundStore } from "zustand";
import {
  asRow,
  dropUndefined,
  normalizeHistory,
  normalizeMeeting,
  normalizeQaRecord,
  recordKey,
  type HistoryItem,
  type MeetingRecord,
  type Row,
  type WorkspaceDocument,
  type WorkspaceUser,
} from "./records";
import { withUiTask } from "./uiStore";
import { createDocumentOps, type DocumentOps } from "./documents";
import { freshChannel } from "./realtimeChannels";

export interface WorkspaceState {
  currentUser: WorkspaceUser | null;
  currentUserLoading: boolean;
  currentUserLoaded: boolean;
  currentUserError: string | null;

  meetings: MeetingRecord[];
  meetingsById: Record<string, MeetingRecord>;
  meetingsLoading: boolean;
  meetingsLoaded: boolean;
  meetingsError: string | null;
  meetingsRealtimeReady: boolean;

  history: HistoryItem[];
  historyById: Record<string, HistoryItem>;
  historyLoading: boolean;
  historyLoaded: boolean;
  historyError: string | null;
  historySavedAt: number;
  historyRealtimeReady: boolean;

  documents: WorkspaceDocument[];
  documentsLoading: boolean;
  documentsLoaded: boolean;
  documentsError: string | null;
}

export interface WorkspaceActions {
  ensureCurrentUser(force?: boolean): Promise<void>;
  setCurrentUser(user: WorkspaceUser | null): void;
  ensureMeetings(force?: boolean): Promise<void>;
  upsertMeeting(meeting: Partial<MeetingRecord>): void;
  removeMeeting(id: string): void;
  startMeetingsRealtime(): Promise<void>;
  ensureHistory(force?: boolean): Promise<void>;
  ensureHistoryEntry(id: string, force?: boolean): Promise<void>;
  upsertHistory(item: Partial<HistoryItem>): void;
  removeHistory(id: string): void;
  startHistoryRealtime(): Promise<void>;
  ensureDocuments(force?: boolean): Promise<void>;
  upsertDocument(doc: Partial<WorkspaceDocument> & { id: string }): void;
  removeDocument(id: string): void;
  resetWorkspace(): void;
}

export type WorkspaceStore = WorkspaceState & WorkspaceActions;

export const initialWorkspaceState: WorkspaceState = {
  currentUser: null,
  currentUserLoading: false,
  currentUserLoaded: false,
  currentUserError: null,
  meetings: [],
  meetingsById: {},
  meetingsLoading: false,
  meetingsLoaded: false,
  meetingsError: null,
  meetingsRealtimeReady: false,
  history: [],
  historyById: {},
  historyLoading: false,
  historyLoaded: false,
  historyError: null,
  historySavedAt: 0,
  historyRealtimeReady: false,
  documents: [],
  documentsLoading: false,
  documentsLoaded: false,
  documentsError: null,
};

const PROFILE_RETRY_MS = 600;

function messageOf(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message || fallback;
  }
  return fallback;
}

/** Descending text order of a field: ids and ISO times sort newest first. */
function byDesc<T>(field: (item: T) => string): (a: T, b: T) => number {
  return (a, b) => {
    const x = field(a);
    const y = field(b);
    return x < y ? 1 : x > y ? -1 : 0;
  };
}
const meetingOrder = byDesc<MeetingRecord>((m) => recordKey(m));
const historyOrder = byDesc<HistoryItem>((h) => h.createdAt ?? "");
const documentOrder = byDesc<WorkspaceDocument>((d) => d.createdAt ?? "");

function indexBy<T extends { _id?: string; id?: string }>(items: T[]): Record<string, T> {
  const out: Record<string, T> = {};
  for (const item of items) {
    const key = recordKey(item);
    if (key) out[key] = item;
  }
  return out;
}

export function buildWorkspaceUser(
  user: { id: string; email?: string | null; user_metadata?: Row | null },
  profile: Row | null,
): WorkspaceUser {
  const meta = asRow(user.user_metadata);
  const email = typeof user.email === "string" ? user.email : "";
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
  const localPart = email.split("@")[0] ?? "";
  const name =
    (text(profile?.full_name) ?? text(meta.full_name) ?? text(meta.name) ?? email).trim() || localPart || "Operator";
  const firstName = name.split(" ").find((w) => w !== "") ?? "Operator";
  return {
    id: user.id,
    email,
    avatarUrl: text(meta.avatar_url),
    role: text(profile?.role) ?? text(meta.role),
    location: text(meta.location),
    bio: text(profile?.bio) ?? text(meta.bio),
    username: text(profile?.username) ?? text(meta.user_name) ?? text(meta.preferred_username) ?? localPart,
    source: "supabase",
    accountRole: profile?.account_role === "admin" ? "admin" : "user",
    name,
    firstName,
  };
}

interface Subscription {
  userId: string;
  channel: RealtimeChannel;
}

export interface WorkspaceStoreDeps {
  client: SupabaseClient;
  sleep?: (ms: number) => Promise<void>;
  log?: Pick<Console, "warn">;
}

type ChannelKind = "meetings" | "history";

export type WorkspaceStoreHook = UseBoundStore<StoreApi<WorkspaceStore>> & { documents: DocumentOps };

export function createWorkspaceStore(deps: WorkspaceStoreDeps): WorkspaceStoreHook {
  const { client } = deps;
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  const log = deps.log ?? console;
  const docs = createDocumentOps(client);

  // One realtime channel per table, for the signed-in user.
  const subs: Record<ChannelKind, Subscription | null> = { meetings: null, history: null };
  let pendingHistory: Promise<void> | null = null;
  // Bumped by reset: loads that started for the previous session drop their results.
  let epoch = 0;

  async function userId(): Promise<string | null> {
    const { data } = await client.auth.getSession();
    return data.session?.user?.id ?? null;
  }

  function removeSubscription(sub: Subscription | null): void {
    if (!sub) return;
    void client.removeChannel(sub.channel).catch((error) => log.warn("[workspace] realtime cleanup failed:", error));
  }

  const store = create<WorkspaceStore>()((set, get) => {
    const setReady = (kind: ChannelKind, ready: boolean) =>
      set((kind === "meetings" ? { meetingsRealtimeReady: ready } : { historyRealtimeReady: ready }) as Partial<WorkspaceStore>);
    const isReady = (kind: ChannelKind) => (kind === "meetings" ? get().meetingsRealtimeReady : get().historyRealtimeReady);

    // Starts (or keeps) the user's channel for one table; `bind` adds the change handlers,
    // which must check `current()` so a replaced channel's late events are dropped.
    async function startUserChannel(
      kind: ChannelKind,
      name: (uid: string) => string,
      bind: (channel: RealtimeChannel, uid: string, current: () => boolean) => RealtimeChannel,
    ): Promise<void> {
      const uid = await userId().catch(() => null);
      if (!uid) return;
      if (subs[kind]?.userId === uid && isReady(kind)) return;
      removeSubscription(subs[kind]);
      subs[kind] = null;
      setReady(kind, true);
      const started = epoch;
      let channel: RealtimeChannel | null = null;
      try {
        channel = await freshChannel(client, name(uid));
        if (started !== epoch || subs[kind]) {
          // Reset meanwhile, or another start won the race while the old channel left
          // (the client may have handed both the same channel).
          if ((subs[kind] as Subscription | null)?.channel !== channel) void client.removeChannel(channel).catch(() => undefined);
          return;
        }
        const sub: Subscription = { userId: uid, channel };
        subs[kind] = sub;
        const current = () => subs[kind] === sub;
        bind(channel, uid, current).subscribe((status) => {
          if (!current()) return;
          if (status === "SUBSCRIBED") setReady(kind, true);
          else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT" || status === "CLOSED") {
            subs[kind] = null;
            setReady(kind, false);
          }
        });
      } catch (error) {
        log.warn(`[workspace] ${kind} realtime failed:`, error);
        if (channel) void client.removeChannel(channel).catch(() => undefined);
        subs[kind] = null;
        setReady(kind, false);
      }
    }

    return {
      ...initialWorkspaceState,

      async ensureCurrentUser(force = false) {
        const s = get();
        if (!force && (s.currentUserLoaded || s.currentUserLoading)) return;
        const started = epoch;
        if (!s.currentUser) set({ currentUserLoading: true, currentUserError: null });
        try {
          const { data, error } = await client.auth.getUser();
          if (started !== epoch) return;
          const user = error ? null : data.user;
          if (!user) {
            set({ currentUser: null, currentUserLoaded: true, currentUserLoading: false });
            return;
          }
          let profile: Row | null = null;
          for (let attempt = 0; attempt < 2; attempt++) {
            const answer = await client
              .from("profiles")
              .select("full_name, username, bio, role, account_role")
              .eq("id", user.id)
              .single();
            if (!answer.error) {
              profile = asRow(answer.data);
              break;
            }
            if (attempt === 0) await sleep(PROFILE_RETRY_MS);
          }
          if (started !== epoch) return;
          set({
            currentUser: buildWorkspaceUser(user, profile),
            currentUserLoaded: true,
            currentUserLoading: false,
            currentUserError: null,
          });
        } catch (error) {
          if (started === epoch) set({ currentUserError: messageOf(error, "Could not load your account"), currentUserLoading: false });
        }
      },

      setCurrentUser(user) {
        set({ currentUser: user, currentUserLoaded: true, currentUserLoading: false });
      },

      async ensureMeetings(force = false) {
        const s = get();
        if (!force && (s.meetingsLoaded || s.meetingsLoading)) return;
        const started = epoch;
        if (s.meetings.length === 0) set({ meetingsLoading: true });
        await withUiTask(async () => {
          try {
            const uid = await userId();
            if (!uid) throw new Error("Not authenticated");
            const { data, error } = await client.from("meetings").select("*").eq("user_id", uid).eq("is_assistant", true);
            if (error) throw error;
            if (started !== epoch) return;
            const meetings = (data ?? []).map(normalizeMeeting).sort(meetingOrder);
            set({ meetings, meetingsById: indexBy(meetings), meetingsLoaded: true, meetingsLoading: false, meetingsError: null });
          } catch (error) {
            if (started === epoch) set({ meetingsLoading: false, meetingsError: messageOf(error, "Could not load assistants") });
          }
        });
      },

      upsertMeeting(meeting) {
        const key = recordKey(meeting);
        set((s) => {
          const index = s.meetings.findIndex((m) => recordKey(m) === key);
          const merged = { ...(index >= 0 ? s.meetings[index] : {}), ...meeting } as MeetingRecord;
          const meetings = index >= 0 ? s.meetings.map((m, i) => (i === index ? merged : m)) : [...s.meetings, merged];
          meetings.sort(meetingOrder);
          return {
            meetings,
            meetingsById: key ? { ...s.meetingsById, [key]: { ...s.meetingsById[key], ...merged } } : s.meetingsById,
            meetingsLoaded: true,
          };
        });
      },

      removeMeeting(id) {
        set((s) => {
          const meetingsById = { ...s.meetingsById };
          delete meetingsById[id];
          return { meetings: s.meetings.filter((m) => recordKey(m) !== id), meetingsById, meetingsLoaded: true };
        });
      },

      startMeetingsRealtime() {
        return startUserChannel("meetings", (uid) => `meetings_user_${uid}`, (channel, uid, current) =>
          channel.on("postgres_changes", { event: "*", schema: "public", table: "meetings", filter: `user_id=eq.${uid}` }, (payload) => {
            if (!current()) return;
            if (payload.eventType === "DELETE") {
              const old = asRow(payload.old);
              const key = recordKey(old);
              // A delete's old row may carry only the key; the filter already scoped it.
              if (key && (old.user_id === undefined || old.user_id === uid)) get().removeMeeting(key);
              return;
            }
            const row = asRow(payload.new);
            if (row.user_id !== uid || !recordKey(row)) return;
            if (row.is_assistant === true) get().upsertMeeting(normalizeMeeting(row));
          }),
        );
      },

      ensureHistory(force = false) {
        const s = get();
        if (pendingHistory) return pendingHistory;
        if (!force && (s.historyLoaded || s.historyLoading)) return Promise.resolve();
        const started = epoch;
        if (s.history.length === 0) set({ historyLoading: true });
        const load = withUiTask(async () => {
          try {
            const uid = await userId();
            if (!uid) throw new Error("Not authenticated");
            const { data, error } = await client
              .from("history_logs")
              .select("id, company, created_at, meeting_id, duration, ai_responses_count, session_type, questions:session_qna(count)")
              .eq("user_id", uid)
              .order("created_at", { ascending: false });
            if (error) throw error;
            if (started !== epoch) return;
            const fetched = (data ?? []).map((row) => dropUndefined(normalizeHistory(row)));
            set((cur) => {
              const fetchedKeys = new Set(fetched.map(recordKey));
              // An item saved moments ago survives a list that lags behind it.
              const kept = cur.history.filter((h) => !fetchedKeys.has(recordKey(h)));
              const historyById = { ...cur.historyById };
              const merged = [...fetched, ...kept].map((item) => {
                const key = recordKey(item);
                const full = { ...historyById[key], ...item };
                if (key) historyById[key] = full;
                return item;
              });
              merged.sort(historyOrder);
              return { history: merged, historyById, historyLoaded: true, historyLoading: false, historyError: null };
            });
          } catch (error) {
            if (started === epoch) set({ historyLoading: false, historyError: messageOf(error, "Could not load history") });
          }
        }).finally(() => {
          if (pendingHistory === load) pendingHistory = null;
        });
        pendingHistory = load;
        return load;
      },

      async ensureHistoryEntry(id, force = false) {
        if (!id) return;
        if (!force && get().historyById[id]?.historyDetailLoaded) return;
        const started = epoch;
        set({ historyLoading: true });
        const placeholder: HistoryItem = { id, _id: id, company: "Session", transcript: [], qaRecords: [], historyDetailLoaded: true };
        try {
          const uid = await userId();
          if (!uid) throw new Error("Not authenticated");
          const { data, error } = await client.from("history_logs").select("*").eq("id", id).eq("user_id", uid).maybeSingle();
          if (error) throw error;
          if (started !== epoch) return;
          if (!data) {
            get().upsertHistory(placeholder);
          } else {
            const pairs = await client.from("session_qna").select("*").eq("history_log_id", id).order("sort_order", { ascending: true });
            if (pairs.error) throw pairs.error;
            if (started !== epoch) return;
            const item = normalizeHistory(data);
            const rows = pairs.data ?? [];
            if (rows.length > 0) item.qaRecords = rows.map(normalizeQaRecord);
            get().upsertHistory({ ...dropUndefined(item), historyDetailLoaded: true });
          }
          set({ historyLoading: false });
        } catch (error) {
          if (started !== epoch) return;
          const held = get().historyById[id];
          get().upsertHistory(held ? { ...held, historyDetailLoaded: true } : placeholder);
          set({ historyLoading: false, historyError: messageOf(error, "Could not load the session") });
        }
      },

      upsertHistory(item) {
        const key = recordKey(item);
        set((s) => {
          const index = s.history.findIndex((h) => recordKey(h) === key);
          const merged = { ...(index >= 0 ? s.history[index] : {}), ...item } as HistoryItem;
          const history = index >= 0 ? s.history.map((h, i) => (i === index ? merged : h)) : [merged, ...s.history];
          history.sort(historyOrder);
          return {
            history,
            historyById: key ? { ...s.historyById, [key]: { ...s.historyById[key], ...merged } } : s.historyById,
            historyLoaded: true,
            historySavedAt: Date.now(),
          };
        });
      },

      removeHistory(id) {
        set((s) => {
          const historyById = { ...s.historyById };
          delete historyById[id];
          return { history: s.history.filter((h) => recordKey(h) !== id), historyById, historyLoaded: true };
        });
      },

      startHistoryRealtime() {
        return startUserChannel("history", (uid) => `history_logs_user_${uid}`, (channel, uid, current) => {
          const filter = { schema: "public", table: "history_logs", filter: `user_id=eq.${uid}` };
          return channel
            .on("postgres_changes", { event: "INSERT", ...filter }, (payload) => {
              if (!current()) return;
              const row = asRow(payload.new);
              const key = recordKey(row);
              if (row.user_id !== uid || !key || get().historyById[key]) return;
              get().upsertHistory(dropUndefined(normalizeHistory(row)));
            })
            .on("postgres_changes", { event: "UPDATE", ...filter }, (payload) => {
              if (!current()) return;
              const row = asRow(payload.new);
              if (row.user_id !== uid || !recordKey(row)) return;
              get().upsertHistory(dropUndefined(normalizeHistory(row)));
            })
            .on("postgres_changes", { event: "DELETE", ...filter }, (payload) => {
              if (!current()) return;
              const old = asRow(payload.old);
              const key = recordKey(old);
              if (key && (old.user_id === undefined || old.user_id === uid)) get().removeHistory(key);
            });
        });
      },

      async ensureDocuments(force = false) {
        const s = get();
        if (!force && (s.documentsLoaded || s.documentsLoading)) return;
        const started = epoch;
        if (s.documents.length === 0) set({ documentsLoading: true });
        await withUiTask(async () => {
          try {
            const list = await docs.listDocuments();
            if (started !== epoch) return;
            set({ documents: [...list].sort(documentOrder), documentsLoaded: true, documentsLoading: false, documentsError: null });
          } catch (error) {
            if (started === epoch) set({ documentsLoading: false, documentsError: messageOf(error, "Could not load documents") });
          }
        });
      },

      upsertDocument(doc) {
        set((s) => {
          const index = s.documents.findIndex((d) => d.id === doc.id);
          const merged = { ...(index >= 0 ? s.documents[index] : {}), ...doc } as WorkspaceDocument;
          const documents = index >= 0 ? s.documents.map((d, i) => (i === index ? merged : d)) : [merged, ...s.documents];
          documents.sort(documentOrder);
          return { documents, documentsLoaded: true };
        });
      },

      removeDocument(id) {
        set((s) => ({ documents: s.documents.filter((d) => d.id !== id), documentsLoaded: true }));
      },

      resetWorkspace() {
        epoch++;
        removeSubscription(subs.meetings);
        removeSubscription(subs.history);
        subs.meetings = null;
        subs.history = null;
        pendingHistory = null;
        set({ ...initialWorkspaceState });
      },
    };
  });

  return Object.assign(store, { documents: docs });
}
