import type { Session } from "@supabase/supabase-js";
import { beforeEach, describe, expect, it, vi } from "vitest";

const auth = vi.hoisted(() => ({
  handlers: [] as Array<(event: string, session: unknown) => void>,
  inHost: true,
  emit(event: string, session: unknown) {
    for (const h of [...this.handlers]) h(event, session);
  },
}));

vi.mock("./supabase", () => ({
  supabase: {
    auth: {
      onAuthStateChange: (cb: (event: string, session: unknown) => void) => {
        auth.handlers.push(cb);
        return { data: { subscription: { unsubscribe: () => auth.handlers.splice(auth.handlers.indexOf(cb), 1) } } };
      },
      signOut: vi.fn(async () => ({ error: null })),
      getSession: async () => ({ data: { session: null } }),
      getUser: async () => ({ data: { user: null }, error: null }),
    },
  },
}));
vi.mock("../bridge/host", async (original) => ({ ...(await original<object>()), isHost: () => auth.inHost }));
vi.mock("../capture/permissions", () => ({ requestCaptureAccessAfterSignIn: vi.fn(async () => undefined) }));

const { getAuthStatus, onSessionChange, signOut, subscribeAuthStatus } = await import("./session");
const { requestCaptureAccessAfterSignIn } = await import("../capture/permissions");
const { useWorkspaceStore } = await import("./store");

const session = { access_token: "t", user: { id: "u1" } } as unknown as Session;

describe("session changes", () => {
  beforeEach(() => vi.mocked(requestCaptureAccessAfterSignIn).mockClear());

  it("the gate leaves the splash on the first report and asks for permissions once per sign-in in the host", async () => {
    const seen: string[] = [];
    const stop = subscribeAuthStatus(() => seen.push(getAuthStatus()));
    expect(getAuthStatus()).toBe("unknown");
    auth.emit("INITIAL_SESSION", null);
    auth.emit("SIGNED_IN", session);
    auth.emit("TOKEN_REFRESHED", session);
    auth.emit("SIGNED_IN", session);
    expect(seen).toEqual(["signed-out", "signed-in"]);
    expect(requestCaptureAccessAfterSignIn).toHaveBeenCalledTimes(1);

    await signOut();
    expect(getAuthStatus()).toBe("signed-out");
    auth.inHost = false;
    auth.emit("SIGNED_IN", session);
    expect(requestCaptureAccessAfterSignIn).toHaveBeenCalledTimes(1);
    stop();
  });

  it("a session loads the user; no session empties the workspace", () => {
    const ensure = vi.spyOn(useWorkspaceStore.getState(), "ensureCurrentUser").mockResolvedValue();
    const reset = vi.spyOn(useWorkspaceStore.getState(), "resetWorkspace");
    onSessionChange(session);
    expect(ensure).toHaveBeenCalledWith(true);
    onSessionChange(null);
    expect(reset).toHaveBeenCalledTimes(1);
  });
});
