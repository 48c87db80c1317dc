import { describe, expect, it } from "vitest";
import { accountStillExists, requestAccountDeletion } from "./accountDeletion";

function fakeFetch(status: number, body: string) {
  const calls: Array<{ url: string; init: RequestInit }> = [];
  const fetch = async (url: string, init: RequestInit) => {
    calls.push({ url, init });
    return new Response(body, { status });
  };
  return { fetch: fetch as unknown as typeof globalThis.fetch, calls };
}

describe("requestAccountDeletion", () => {
  it("posts once with the bearer token and no body", async () => {
    const f = fakeFetch(200, '{"success":true}');
    await requestAccountDeletion({ fetch: f.fetch, url: "https://svc/api/account/delete", token: "tok" });
    expect(f.calls).toHaveLength(1);
    expect(f.calls[0].init.method).toBe("POST");
    expect(f.calls[0].init.body).toBeUndefined();
    expect(f.calls[0].init.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer tok" });
  });

  it.each([
    [500, '{"error":"Half way"}', "Half way"],
    [503, "<html>down</html>", "Failed to delete account."],
    [401, "{}", "Failed to delete account."],
  ])("status %d fails with %s and is not retried", async (status, body, message) => {
    const f = fakeFetch(status, body);
    await expect(requestAccountDeletion({ fetch: f.fetch, url: "u", token: "" })).rejects.toThrow(message);
    expect(f.calls).toHaveLength(1);
    expect(f.calls[0].init.headers).toEqual({ "Content-Type": "application/json" });
  });
});

describe("accountStillExists", () => {
  it.each([
    ["a user", async () => ({ data: { user: { id: "u" } }, error: null }), true],
    ["no user", async () => ({ data: { user: null }, error: null }), false],
    ["an auth error", async () => ({ data: null, error: { message: "User not found" } }), false],
    ["a network failure", () => Promise.reject(new Error("offline")), true],
  ])("%s → %s", async (_name, getUser, exists) => {
    expect(await accountStillExists(getUser)).toBe(exists);
  });
});
