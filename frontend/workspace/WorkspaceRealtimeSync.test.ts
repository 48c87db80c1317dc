import type { RealtimePostgresChangesPayload } from "@supabase/supabase-js";
import { describe, expect, it, vi } from "vitest";

vi.mock("./supabase", () => ({ supabase: { auth: { onAuthStateChange: () => ({ data: { subscription: { unsubscribe() {} } } }) } } }));

const { applyWorkspaceChange } = await import("./WorkspaceRealtimeSync");
const { createWorkspaceStore } = await import("./workspaceStore");
const { fakeSupabase } = await import("../tests/fakeSupabase");

type Change = RealtimePostgresChangesPayload<Record<string, unknown>>;
const change = (eventType: string, row: Record<string, unknown>): Change =>
  ({ eventType, new: eventType === "DELETE" ? {} : row, old: eventType === "DELETE" ? row : {} }) as unknown as Change;

describe("application-wide realtime changes", () => {
  function store() {
    const s = createWorkspaceStore({ client: fakeSupabase({}).client });
    s.getState().upsertMeeting({ id: "m1", _id: "m1", company: "Kept", isAssistant: true });
    s.getState().upsertDocument({ id: "d1", title: "Kept", projectContext: "context" });
    return s;
  }

  it.each<[string, string, Change, (s: ReturnType<typeof store>) => unknown, unknown]>([
    [
      "another user's assistant is ignored",
      "meetings",
      change("INSERT", { id: "m2", user_id: "u2", is_assistant: true }),
      (s) => s.getState().meetings.length,
      1,
    ],
    ["another user's delete is ignored", "meetings", change("DELETE", { id: "m1", user_id: "u2" }), (s) => s.getState().meetings.length, 1],
    [
      "a row without an id is ignored",
      "history_logs",
      change("INSERT", { user_id: "u1", company: "x" }),
      (s) => s.getState().history.length,
      0,
    ],
    ["an unknown table is ignored", "profiles", change("UPDATE", { id: "u1", user_id: "u1" }), (s) => s.getState().meetings.length, 1],
    ["an unknown kind is ignored", "history_logs", change("TRUNCATE", { id: "h1", user_id: "u1" }), (s) => s.getState().history.length, 0],
    [
      "a meeting that is no longer an assistant is removed",
      "meetings",
      change("UPDATE", { id: "m1", user_id: "u1", is_assistant: false }),
      (s) => s.getState().meetings.length,
      0,
    ],
    [
      "a delete whose old row carries only the id is applied",
      "resumes",
      change("DELETE", { id: "d1" }),
      (s) => s.getState().documents.length,
      0,
    ],
    [
      "a document update keeps what the change does not carry",
      "resumes",
      change("UPDATE", { id: "d1", user_id: "u1", title: "Renamed", file_url: "data:x" }),
      (s) => s.getState().documents[0],
      expect.objectContaining({ title: "Renamed", projectContext: "context", previewDataUrl: "data:x" }),
    ],
  ])("%s", (_name, table, c, read, expected) => {
    const s = store();
    applyWorkspaceChange(s.getState(), "u1", table, c);
    expect(read(s)).toEqual(expected);
  });
});
