import { AuthApiError, AuthRetryableFetchError, AuthSessionMissingError } from "@supabase/supabase-js";
import { describe, expect, it } from "vitest";
import { fakeSupabase } from "../tests/fakeSupabase";
import { createWorkspaceStore } from "./workspaceStore";

const noSleep = async () => undefined;

describe("workspace store", () => {
  it("builds the user from the profile, retrying a failed profile read once", async () => {
    const fake = fakeSupabase(
      {
        profiles: {
          columns: ["id", "full_name", "account_role"],
          rows: [{ id: "u1", full_name: "  Grace Hopper ", account_role: "admin" }],
        },
      },
      { failReads: { profiles: 1 } },
    );
    const store = createWorkspaceStore({ client: fake.client, sleep: noSleep });
    await store.getState().ensureCurrentUser();
    expect(store.getState().currentUser).toMatchObject({ name: "Grace Hopper", firstName: "Grace", accountRole: "admin", username: "ada" });
    expect(fake.calls.filter((c) => c.table === "profiles")).toHaveLength(2);
  });

  it.each<[string, Record<string, unknown>, string | undefined, string]>([
    ["metadata full_name", { full_name: "Meta Name" }, "ada@example.com", "Meta Name"],
    ["metadata name", { name: "Plain Name" }, "ada@example.com", "Plain Name"],
    ["the e-mail", {}, "ada@example.com", "ada@example.com"],
    ["a blank name falls to the e-mail's local part", { full_name: "   " }, "ada@example.com", "ada"],
    ["no e-mail at all", {}, undefined, "Operator"],
  ])("without a profile the name comes from %s", async (_name, meta, email, expected) => {
    const fake = fakeSupabase(
      { profiles: { columns: ["id"], rows: [] } },
      { failReads: { profiles: 2 }, user: { id: "u1", email, user_metadata: meta } },
    );
    const store = createWorkspaceStore({ client: fake.client, sleep: noSleep });
    await store.getState().ensureCurrentUser();
    expect(store.getState().currentUser).toMatchObject({ name: expected, accountRole: "user" });
  });

  it("shares one pending history load, and keeps a held item the list has not caught up with", async () => {
    const fake = fakeSupabase({
      history_logs: {
        columns: [],
        rows: [{ id: "h1", user_id: "u1", company: "Listed", created_at: "2026-01-01T00:00:00Z", ai_responses_count: 0 }],
      },
    });
    const store = createWorkspaceStore({ client: fake.client });
    store.getState().upsertHistory({ id: "h2", _id: "h2", company: "Saved just now", createdAt: "2026-02-01T00:00:00Z" });
    store
      .getState()
      .upsertHistory({ id: "h1", _id: "h1", company: "Listed", qaRecords: [{ question: "q", answer: "a" }], historyDetailLoaded: true });
    await Promise.all([store.getState().ensureHistory(true), store.getState().ensureHistory(true), store.getState().ensureHistory()]);
    expect(fake.calls.filter((c) => c.table === "history_logs")).toHaveLength(1);
    const s = store.getState();
    expect(s.history.map((h) => h.id)).toEqual(["h2", "h1"]);
    expect(s.historyById.h1).toMatchObject({ historyDetailLoaded: true, qaRecords: [{ question: "q" }] });
  });

  it("upserts merge by key and sort; removals mark the list loaded", () => {
    const fake = fakeSupabase({});
    const store = createWorkspaceStore({ client: fake.client });
    const s = store.getState();
    s.upsertMeeting({ id: "a", _id: "a", company: "A", isAssistant: true });
    s.upsertMeeting({ id: "c", _id: "c", company: "C", isAssistant: true });
    s.upsertMeeting({ id: "a", _id: "a", notes: "n" });
    expect(store.getState().meetings.map((m) => [m.id, m.company])).toEqual([
      ["c", "C"],
      ["a", "A"],
    ]);
    expect(store.getState().meetingsById.a).toMatchObject({ company: "A", notes: "n" });
    s.upsertDocument({ id: "d1", title: "one", createdAt: "2026-01-01" });
    s.upsertDocument({ id: "d1", title: "renamed" });
    expect(store.getState().documents).toEqual([{ id: "d1", title: "renamed", createdAt: "2026-01-01" }]);
    s.removeMeeting("c");
    expect(store.getState().meetingsById.c).toBeUndefined();
  });

  it("every load fails with Not authenticated without a user and nothing throws", async () => {
    const fake = fakeSupabase(
      { meetings: { columns: [], rows: [] }, history_logs: { columns: [], rows: [] }, resumes: { columns: [], rows: [] } },
      { userId: null },
    );
    const store = createWorkspaceStore({ client: fake.client });
    const s = store.getState();
    await Promise.all([s.ensureMeetings(), s.ensureHistory(), s.ensureDocuments(), s.ensureHistoryEntry("h1"), s.ensureCurrentUser()]);
    const after = store.getState();
    expect([after.meetingsError, after.historyError, after.documentsError]).toEqual([
      "Not authenticated",
      "Not authenticated",
      "Not authenticated",
    ]);
    expect(after.historyById.h1).toMatchObject({ company: "Session", historyDetailLoaded: true });
    expect(after.currentUser).toBeNull();
    expect(after.currentUserLoaded).toBe(true);
  });

  it.each<[string, "kept" | "cleared", () => unknown]>([
    ["the network is down", "kept", () => new AuthRetryableFetchError("Failed to fetch", 0)],
    ["the service answers 503", "kept", () => new AuthRetryableFetchError("Service Unavailable", 503)],
    ["the session is gone", "cleared", () => new AuthSessionMissingError()],
    ["the service refuses the session", "cleared", () => new AuthApiError("invalid JWT", 403, "bad_jwt")],
  ])("a failed user lookup when %s: the held user is %s", async (_name, outcome, error) => {
    let failure: (() => unknown) | null = null;
    const fake = fakeSupabase(
      { profiles: { columns: ["id", "full_name"], rows: [{ id: "u1", full_name: "Ada Lovelace" }] } },
      { userError: () => failure?.() },
    );
    const store = createWorkspaceStore({ client: fake.client, sleep: noSleep });
    await store.getState().ensureCurrentUser();
    const held = store.getState().currentUser;
    expect(held).toMatchObject({ id: "u1", name: "Ada Lovelace" });

    failure = error;
    await store.getState().ensureCurrentUser(true);
    const s = store.getState();
    if (outcome === "kept") {
      // The application-wide realtime channel follows this user's id: it stays subscribed.
      expect(s.currentUser).toBe(held);
      expect(s.currentUserError).toBe((error() as Error).message);
    } else {
      expect(s.currentUser).toBeNull();
      expect(s.currentUserError).toBeNull();
    }
    expect(s.currentUserLoading).toBe(false);
  });
});
