import { describe, expect, it, vi } from "vitest";
import { createTokenCache, type SessionLike, type SessionReader } from "./tokenCache";

function reader(session: () => SessionLike | null, refreshed: () => SessionLike | null = () => null) {
  const auth = {
    getSession: vi.fn(async () => ({ data: { session: session() } })),
    refreshSession: vi.fn(async () => ({ data: { session: refreshed() }, error: null })),
  } satisfies SessionReader;
  return auth;
}

describe("getCachedAccessToken", () => {
  it("ten concurrent callers with an empty cache read the session once", async () => {
    const auth = reader(() => ({ access_token: "A", expires_at: 2_000_000 }));
    const cache = createTokenCache(
      () => auth,
      () => 1_000_000_000,
    );
    const tokens = await Promise.all(Array.from({ length: 10 }, () => cache.get()));
    expect(new Set(tokens)).toEqual(new Set(["A"]));
    expect(auth.getSession).toHaveBeenCalledTimes(1);
    await cache.get();
    expect(auth.getSession).toHaveBeenCalledTimes(1);
  });

  it("never hands out a token in its last 30 seconds", async () => {
    const now = 1_000_000_000;
    let token = "A";
    // Session expires 20 s from now.
    const auth = reader(() => ({ access_token: token, expires_at: (now + 20_000) / 1000 }));
    const cache = createTokenCache(
      () => auth,
      () => now,
    );
    expect(await cache.get()).toBe("A");
    token = "B";
    expect(await cache.get()).toBe("B");
    expect(auth.getSession).toHaveBeenCalledTimes(2);
  });

  it("keeps a token at most ten minutes even when the session lasts longer", async () => {
    let now = 0;
    let token = "A";
    const auth = reader(() => ({ access_token: token, expires_at: 10_000_000 }));
    const cache = createTokenCache(
      () => auth,
      () => now,
    );
    await cache.get();
    token = "B";
    now = 600_000 - 30_001;
    expect(await cache.get()).toBe("A");
    now = 600_000 - 29_999;
    expect(await cache.get()).toBe("B");
  });

  it("refreshes when the session has no access token, and answers empty when that fails too", async () => {
    const refreshed = reader(
      () => null,
      () => ({ access_token: "R", expires_at: null }),
    );
    expect(await createTokenCache(() => refreshed).get()).toBe("R");

    const none = reader(() => null);
    none.refreshSession.mockRejectedValueOnce(new Error("network"));
    expect(await createTokenCache(() => none).get()).toBe("");

    const broken = reader(() => null);
    broken.getSession.mockRejectedValueOnce(new Error("storage"));
    expect(await createTokenCache(() => broken).get()).toBe("");
  });

  it("clear forgets the token, and a lookup that began before the clear is not cached", async () => {
    let token = "old";
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const auth = reader(() => ({ access_token: token, expires_at: 9_999_999_999 }));
    auth.getSession.mockImplementationOnce(async () => {
      await gate;
      return { data: { session: { access_token: "old", expires_at: 9_999_999_999 } } };
    });
    const cache = createTokenCache(() => auth);
    const before = cache.get();
    cache.clear();
    token = "new";
    release();
    expect(await before).toBe("old");
    expect(await cache.get()).toBe("new");
  });
});
