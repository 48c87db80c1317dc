// The session, the API client and the workspace store against the local service stand-in:
// real PostgreSQL, real auth, REST and realtime, driven through the official client.

import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { devstackUnavailable, startDevstack, type RunningDevstack } from "../tests/devstack/devstack";

const unavailable = devstackUnavailable();
if (unavailable) console.warn(`devstack tests skipped: ${unavailable}`);

type Store = typeof import("./store");
type Api = typeof import("./apiClient");
type DeepLink = typeof import("./deepLink");
type Sync = typeof import("./WorkspaceRealtimeSync");

let ds: RunningDevstack;
let store: Store;
let api: Api;
let deepLink: DeepLink;
let sync: Sync;
const raw: SupabaseClient[] = [];

/** A client of another device or window: its own session, nothing shared with the store's. */
function otherClient(): SupabaseClient {
  const c = createClient(ds.origin, ds.anonKey, { auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false } });
  raw.push(c);
  return c;
}

let n = 0;
async function newAccount(fullName: string) {
  const c = otherClient();
  const email = `ws.${process.pid}.${Date.now()}.${n++}@example.com`;
  const { data, error } = await c.auth.signUp({ email, password: "correct horse battery", options: { data: { full_name: fullName } } });
  if (error || !data.session) throw new Error(`sign-up failed: ${error?.message}`);
  return { client: c, email, session: data.session, userId: data.session.user.id };
}

async function until<T>(read: () => T | undefined | null | false, what: string, ms = 10_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = read();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

const state = () => store.useWorkspaceStore.getState();

describe.skipIf(unavailable !== null)("workspace against devstack", () => {
  let me: Awaited<ReturnType<typeof newAccount>>;
  let stranger: Awaited<ReturnType<typeof newAccount>>;
  let stopSync: () => void = () => undefined;

  beforeAll(async () => {
    ds = await startDevstack();
    // The build settings point the shared client and the API client at this devstack.
    vi.stubEnv("VITE_MOVRA_SUPABASE_URL", ds.origin);
    vi.stubEnv("VITE_MOVRA_SERVICE_ORIGIN", ds.origin);
    vi.stubEnv("VITE_MOVRA_SUPABASE_ANON_KEY", ds.anonKey);
    store = await import("./store");
    api = await import("./apiClient");
    deepLink = await import("./deepLink");
    sync = await import("./WorkspaceRealtimeSync");
    me = await newAccount("Ada Lovelace");
    stranger = await newAccount("Someone Else");
  }, 120_000);

  afterAll(async () => {
    stopSync();
    state().resetWorkspace();
    const { supabase } = await import("./supabase");
    supabase.realtime.disconnect();
    for (const c of raw) c.realtime.disconnect();
    await ds?.stop();
    vi.unstubAllEnvs();
  }, 30_000);

  it("signs in from a delivered token pair, once", async () => {
    const { supabase } = await import("./supabase");
    expect(await api.getCachedAccessToken()).toBe("");
    const signIn = deepLink.createDeepLinkSignIn({
      auth: supabase.auth,
      storage: null,
      nextFrame: () => undefined,
      path: () => "/desktop",
      replacePath: () => undefined,
      log: { info: () => undefined, warn: console.warn, error: console.error },
    });
    const setSession = vi.spyOn(supabase.auth, "setSession");
    // A sign-in this window started: the host hands its pair back with that sign-in's ticket.
    signIn.expect("ticket-1");
    const url = `movra://auth?access_token=${encodeURIComponent(me.session.access_token)}&refresh_token=${encodeURIComponent(me.session.refresh_token)}&ticket=ticket-1`;
    await Promise.all([signIn.handle(url), signIn.handle(url)]);
    await signIn.handle(url);
    expect(setSession).toHaveBeenCalledTimes(1);
    setSession.mockRestore();
    const { data } = await supabase.auth.getSession();
    expect(data.session?.user.id).toBe(me.userId);
    api.clearCachedAccessToken();
    expect(await api.getCachedAccessToken()).toBe(me.session.access_token);
  });

  it("a launch pair applied again after a refresh (as a newly opened window does) is ignored, and the session lives on", async () => {
    const { supabase } = await import("./supabase");
    const launch = me.session;
    const launchUrl = `movra://auth?access_token=${encodeURIComponent(launch.access_token)}&refresh_token=${encodeURIComponent(launch.refresh_token)}`;
    // Tokens carry their issue time in whole seconds: refresh in the next one.
    const issued = deepLink.issuedAt(launch.access_token)!;
    await until(() => Math.floor(Date.now() / 1000) > issued, "the next second");
    const refreshed = await supabase.auth.refreshSession();
    expect(refreshed.error).toBeNull();
    const current = refreshed.data.session!.access_token;

    const newWindow = deepLink.createDeepLinkSignIn({
      auth: supabase.auth,
      storage: null,
      nextFrame: () => undefined,
      path: () => "/desktop",
      replacePath: () => undefined,
      log: { info: () => undefined, warn: console.warn, error: console.error },
      confirmSwitch: async () => true,
    });
    const setSession = vi.spyOn(supabase.auth, "setSession");
    await newWindow.handle(launchUrl);
    expect(setSession).not.toHaveBeenCalled();
    setSession.mockRestore();
    expect((await supabase.auth.getSession()).data.session?.access_token).toBe(current);
    const again = await supabase.auth.refreshSession();
    expect(again.error).toBeNull();
    expect(again.data.session?.user.id).toBe(me.userId);
  });

  it("loads the user with the profile's name", async () => {
    await state().ensureCurrentUser(true);
    expect(state().currentUser).toMatchObject({
      id: me.userId,
      email: me.email,
      name: "Ada Lovelace",
      firstName: "Ada",
      accountRole: "user",
      source: "supabase",
    });
  });

  it("saves assistants through /api/meetings, one save at a time, and lists them", async () => {
    const form = { company: "  Acme  ", notes: " be concise ", resumeId: "", resumeText: "resume ", projectContext: "" };
    const [a, b] = await Promise.all([store.saveAssistant(form), store.saveAssistant({ ...form, company: "Other" })]);
    expect(b).toBe(a);
    expect(a).toMatchObject({ company: "Acme", customInstructions: "be concise", resumeText: "resume ", isAssistant: true });
    expect(state().meetingsById[a.id!]).toMatchObject({ company: "Acme" });

    const renamed = await store.saveAssistant({ ...form, company: "Acme Corp" }, a.id);
    expect(renamed.company).toBe("Acme Corp");
    await state().ensureMeetings(true);
    expect(state().meetings.map((m) => m.company)).toEqual(["Acme Corp"]);

    // A meeting of another user never shows, whatever the filter.
    await stranger.client.from("meetings").insert({ company: "Stranger", is_assistant: true });
    await state().ensureMeetings(true);
    expect(state().meetings).toHaveLength(1);

    const failed = await api.apiFetch("/api/meetings/not-a-real-id", {
      method: "PATCH",
      headers: { "Content-Type": "application/json" },
      body: "{}",
    });
    expect(failed.ok).toBe(false);
    await expect(store.saveAssistant(form, "00000000-0000-0000-0000-000000000000")).rejects.toThrow(/./);
  });

  it("keeps documents: the first resume is primary, content is cut at 50,000 characters", async () => {
    const first = await store.createDocument({
      title: "CV",
      content: "x".repeat(60_000),
      fileType: "text/plain",
      fileSize: 60_000,
      docType: "resume",
    });
    const note = await store.createDocument({ title: "Notes", content: "n", docType: "meeting_notes" });
    const second = await store.createDocument({ title: "CV 2", content: "y", docType: "resume" });
    expect([first.isPrimary, note.isPrimary, second.isPrimary]).toEqual([true, false, false]);
    expect(first.content).toHaveLength(50_000);
    expect(note).toMatchObject({ docType: "meeting_notes", tags: ["meeting_notes"] });

    const updated = await store.updateDocument(second.id, "CV two", "z".repeat(10));
    expect(updated).toMatchObject({ title: "CV two", content: "zzzzzzzzzz", fileSize: 10 });
    await expect(store.updateDocument("00000000-0000-0000-0000-000000000000", "t", "c")).rejects.toThrow("Document not found");
    await store.deleteDocument(note.id);
    await expect(store.deleteDocument(note.id)).rejects.toThrow("Document not found or could not be deleted");

    await state().ensureDocuments(true);
    expect(
      state()
        .documents.map((d) => d.title)
        .sort(),
    ).toEqual(["CV", "CV two"]);
  });

  it("loads history with answer counts and a session's pairs; a missing session is a placeholder", async () => {
    const { data: log, error } = await me.client
      .from("history_logs")
      .insert({
        company: "Globex",
        duration: 0,
        ai_responses_count: 0,
        transcript: [
          { text: "hi", timestamp: 1_700_000_000_000 },
          { text: "yo", timestamp: 1_700_000_090_000 },
        ],
      })
      .select()
      .single();
    expect(error).toBeNull();
    await me.client.from("session_qna").insert([
      { history_log_id: log!.id, question: "Q2", answer: "A2", sort_order: 2 },
      { history_log_id: log!.id, question: "Q1", answer: "A1", sort_order: 1 },
    ]);
    await state().ensureHistory(true);
    expect(state().historyError).toBeNull();
    const listed = state().history.find((h) => h.id === log!.id);
    expect(listed).toMatchObject({ company: "Globex", aiResponsesCount: 2 });

    await state().ensureHistoryEntry(log!.id, true);
    const entry = state().historyById[log!.id];
    expect(entry).toMatchObject({ historyDetailLoaded: true, duration: 90 });
    expect(entry.qaRecords!.map((q) => q.question)).toEqual(["Q1", "Q2"]);

    const gone = "00000000-0000-0000-0000-000000000001";
    await state().ensureHistoryEntry(gone);
    expect(state().historyById[gone]).toMatchObject({ company: "Session", transcript: [], qaRecords: [], historyDetailLoaded: true });
  });

  it("realtime delivers the user's own changes from another client and never another user's", async () => {
    // Starts that overlap, and a channel stopped and started again at once (a remount), still end subscribed.
    await Promise.all([state().startHistoryRealtime(), state().startHistoryRealtime(), state().startMeetingsRealtime()]);
    const { supabase } = await import("./supabase");
    sync.subscribeWorkspaceChanges(supabase, me.userId, state)();
    stopSync = sync.subscribeWorkspaceChanges(supabase, me.userId, state);
    await until(() => state().historyRealtimeReady && state().meetingsRealtimeReady, "per-list channels");
    // The channels count as ready before the server has joined them; a marker row tells when changes flow.
    const marker = await me.client.from("history_logs").insert({ company: "marker" }).select().single();
    await until(() => state().history.some((h) => h.id === marker.data!.id), "the marker row");

    const foreign = await stranger.client.from("history_logs").insert({ company: "Not mine" }).select().single();
    expect(foreign.error).toBeNull();
    const mine = await me.client.from("history_logs").insert({ company: "From my laptop" }).select().single();
    await until(() => state().history.find((h) => h.id === mine.data!.id), "the row from the other client");
    expect(state().history.some((h) => h.id === foreign.data!.id || h.company === "Not mine")).toBe(false);

    // An assistant that stops being one leaves the list.
    const assistant = await me.client.from("meetings").insert({ company: "Temp", is_assistant: true }).select().single();
    await until(() => state().meetingsById[assistant.data!.id], "the new assistant");
    await me.client.from("meetings").update({ is_assistant: false }).eq("id", assistant.data!.id);
    await until(() => !state().meetings.some((m) => m.id === assistant.data!.id), "the assistant to leave");

    // A document added elsewhere arrives too.
    const doc = await me.client.from("resumes").insert({ title: "Elsewhere", content: "c" }).select().single();
    await until(() => state().documents.find((d) => d.id === doc.data!.id), "the document");
  }, 30_000);

  it("after sign-out every list is empty and the token is gone", async () => {
    const { supabase } = await import("./supabase");
    await supabase.auth.signOut({ scope: "local" });
    api.clearCachedAccessToken();
    state().resetWorkspace();
    expect(state()).toMatchObject({
      currentUser: null,
      meetings: [],
      history: [],
      documents: [],
      meetingsRealtimeReady: false,
      historyRealtimeReady: false,
    });
    expect(await api.getCachedAccessToken()).toBe("");
    await state().ensureMeetings(true);
    expect(state().meetingsError).toBe("Not authenticated");
  });
});
