// The signed-in user's workspace data for this window: user, assistants, history and
// documents, read from the database (always filtered by the user's id) and kept current
// by realtime. Ensure actions load once and can be forced; none of them throws.

import type { SupabaseClient } from "@supabase/supabase-js";
import { create, type StoreApi, type UseBoundStore } from "zustand";
import { createDocumentOps, type DocumentOps } from "./documents";
import { byDesc, listSlice, type ListSlice, type ListState } from "./listSlice";
import { createUserChannels, type UserChannelKind } from "./realtimeChannels";
import {
  asRow,
  buildWorkspaceUser,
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

export { buildWorkspaceUser } from "./records";

export type WorkspaceState = {
  currentUser: WorkspaceUser | null;
  currentUserLoading: boolean;
  currentUserLoaded: boolean;
  currentUserError: string | null;
  meetingsRealtimeReady: boolean;
  historySavedAt: number;
  historyRealtimeReady: boolean;
} & ListState<"meetings", MeetingRecord> &
  ListState<"history", HistoryItem> &
  ListState<"documents", WorkspaceDocument>;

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

const meetingList = listSlice<"meetings", MeetingRecord>("meetings", { order: byDesc((m) => recordKey(m)), insert: "end" });
const historyList = listSlice<"history", HistoryItem>("history", { order: byDesc((h) => h.createdAt ?? ""), insert: "front" });
const documentList = listSlice<"documents", WorkspaceDocument>("documents", { order: byDesc((d) => d.createdAt ?? ""), insert: "front" });

export const initialWorkspaceState: WorkspaceState = {
  currentUser: null,
  currentUserLoading: false,
  currentUserLoaded: false,
  currentUserError: null,
  ...meetingList.initial(),
  meetingsRealtimeReady: false,
  ...historyList.initial(),
  historySavedAt: 0,
  historyRealtimeReady: false,
  ...documentList.initial(),
};

const PROFILE_RETRY_MS = 600;

/**
 * Whether the authentication service said there is no user (no session, or one it
 * refuses: a 4xx answer). A network failure or a server error says nothing about the
 * user, who is then kept along with everything that follows them, realtime included.
 */
function saysNoUser(error: unknown): boolean {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" && status >= 400 && status < 500;
}

function messageOf(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message || fallback;
  }
  return fallback;
}

export interface WorkspaceStoreDeps {
  client: SupabaseClient;
  sleep?: (ms: number) => Promise<void>;
  log?: Pick<Console, "warn">;
}

export type WorkspaceStoreHook = UseBoundStore<StoreApi<WorkspaceStore>> & { documents: DocumentOps };

export function createWorkspaceStore(deps: WorkspaceStoreDeps): WorkspaceStoreHook {
  const { client } = deps;
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  const log = deps.log ?? console;
  const docs = createDocumentOps(client);

  let pendingHistory: Promise<void> | null = null;
  // Bumped by reset: loads that started for the previous session drop their results.
  let epoch = 0;

  async function userId(): Promise<string | null> {
    const { data } = await client.auth.getSession();
    return data.session?.user?.id ?? null;
  }

  async function requireUserId(): Promise<string> {
    const uid = await userId();
    if (!uid) throw new Error("Not authenticated");
    return uid;
  }

  const store = create<WorkspaceStore>()((set, get) => {
    const readyFlag = (kind: UserChannelKind) => (kind === "meetings" ? "meetingsRealtimeReady" : "historyRealtimeReady");
    const channels = createUserChannels({
      client,
      log,
      userId,
      store: get,
      isReady: (kind) => get()[readyFlag(kind)],
      setReady: (kind, ready) => set({ [readyFlag(kind)]: ready }),
    });

    /**
     * Loads one list: skipped unless forced or neither loaded nor loading; shows loading
     * only while the list is empty (a refresh keeps the old list on screen); a failure
     * keeps the list and stores the error. `apply` turns the fetched items into the update.
     */
    async function loadList<N extends string, T extends { _id?: string; id?: string }>(
      slice: ListSlice<N, T>,
      force: boolean,
      fetch: () => Promise<T[]>,
      fallback: string,
      apply: (state: WorkspaceStore, fetched: T[]) => Partial<WorkspaceState> = (_s, fetched) => slice.replace(fetched),
    ): Promise<void> {
      const held = slice.read(get() as unknown as ListState<N, T>);
      if (!force && (held.loaded || held.loading)) return;
      const started = epoch;
      if (held.items.length === 0) set(slice.write({ loading: true }));
      await withUiTask(async () => {
        try {
          const fetched = await fetch();
          if (started !== epoch) return;
          set((s) => apply(s, fetched));
        } catch (error) {
          if (started === epoch) set(slice.write({ loading: false, error: messageOf(error, fallback) }));
        }
      });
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
          if (error && !saysNoUser(error)) throw error;
          const user = error ? null : data.user;
          if (!user) {
            set({ currentUser: null, currentUserLoaded: true, currentUserLoading: false });
            return;
          }
          let profile: Row | null = null;
          for (let attempt = 0; attempt < 2; attempt++) {
            const answer = await client.from("profiles").select("full_name, username, bio, role, account_role").eq("id", user.id).single();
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

      ensureMeetings(force = false) {
        return loadList(
          meetingList,
          force,
          async () => {
            const uid = await requireUserId();
            const { data, error } = await client.from("meetings").select("*").eq("user_id", uid).eq("is_assistant", true);
            if (error) throw error;
            return (data ?? []).map(normalizeMeeting);
          },
          "Could not load assistants",
        );
      },

      upsertMeeting(meeting) {
        set((s) => meetingList.upsert(s, meeting));
      },

      removeMeeting(id) {
        set((s) => meetingList.remove(s, id));
      },

      startMeetingsRealtime() {
        return channels.startMeetings();
      },

      ensureHistory(force = false) {
        // Every caller shares the load under way, forced or not.
        if (pendingHistory) return pendingHistory;
        const load = loadList(
          historyList,
          force,
          async () => {
            const uid = await requireUserId();
            const { data, error } = await client
              .from("history_logs")
              .select("id, company, created_at, meeting_id, duration, ai_responses_count, session_type, questions:session_qna(count)")
              .eq("user_id", uid)
              .order("created_at", { ascending: false });
            if (error) throw error;
            return (data ?? []).map((row) => dropUndefined(normalizeHistory(row)));
          },
          "Could not load history",
          (cur, fetched) => {
            const fetchedKeys = new Set(fetched.map(recordKey));
            // An item saved moments ago survives a list that lags behind it, and the index
            // keeps the details already loaded under the listed fields.
            const kept = cur.history.filter((h) => !fetchedKeys.has(recordKey(h)));
            const byId = { ...cur.historyById };
            const merged = [...fetched, ...kept];
            for (const item of merged) {
              const key = recordKey(item);
              if (key) byId[key] = { ...byId[key], ...item };
            }
            return { ...historyList.replace(merged), historyById: byId };
          },
        ).finally(() => {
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
          const uid = await requireUserId();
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
        set((s) => ({ ...historyList.upsert(s, item), historySavedAt: Date.now() }));
      },

      removeHistory(id) {
        set((s) => historyList.remove(s, id));
      },

      startHistoryRealtime() {
        return channels.startHistory();
      },

      ensureDocuments(force = false) {
        return loadList(documentList, force, () => docs.listDocuments(), "Could not load documents");
      },

      upsertDocument(doc) {
        set((s) => documentList.upsert(s, doc));
      },

      removeDocument(id) {
        set((s) => documentList.remove(s, id));
      },

      resetWorkspace() {
        epoch++;
        channels.stopAll();
        pendingHistory = null;
        set({ ...initialWorkspaceState });
      },
    };
  });

  return Object.assign(store, { documents: docs });
}
