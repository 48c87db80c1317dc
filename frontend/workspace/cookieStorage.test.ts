import { describe, expect, it } from "vitest";
import { COOKIE_MAX_AGE_SECONDS, createCookieStorage, MAX_CHUNK_LENGTH, type CookieJar } from "./cookieStorage";

/** A cookie jar that keeps what a browser keeps: name=value, dropping Max-Age=0 and over-long cookies. */
function fakeJar() {
  const cookies = new Map<string, string>();
  const written: string[] = [];
  const jar: CookieJar = {
    read: () => [...cookies].map(([k, v]) => `${k}=${v}`).join("; "),
    write: (cookie) => {
      written.push(cookie);
      const [pair, ...attrs] = cookie.split("; ");
      const eq = pair.indexOf("=");
      const name = pair.slice(0, eq);
      if (attrs.includes("Max-Age=0")) cookies.delete(name);
      else if (cookie.length <= 4096) cookies.set(name, pair.slice(eq + 1));
    },
  };
  return { jar, cookies, written };
}

const KEY = "sb-127-auth-token";

describe("cookie session storage", () => {
  it("stores a base64url value with the prefix and the browser-wide attributes", () => {
    const { jar, cookies, written } = fakeJar();
    const storage = createCookieStorage(jar);
    storage.setItem(KEY, JSON.stringify({ access_token: "a", user: { name: "Zoë" } }));
    expect(cookies.get(KEY)).toMatch(/^base64-[A-Za-z0-9_-]+$/);
    expect(written.at(-1)).toContain(`Path=/; Max-Age=${COOKIE_MAX_AGE_SECONDS}; SameSite=Lax`);
    expect(JSON.parse(storage.getItem(KEY) as string)).toEqual({ access_token: "a", user: { name: "Zoë" } });
  });

  it("splits a session too large for one cookie into chunks and reads it back whole", () => {
    const { jar, cookies } = fakeJar();
    const storage = createCookieStorage(jar);
    const big = JSON.stringify({ access_token: "x".repeat(3000), user: { user_metadata: { bio: "é".repeat(2000) } } });
    storage.setItem(KEY, big);
    expect(cookies.has(KEY)).toBe(false);
    expect(cookies.size).toBeGreaterThan(1);
    for (const value of cookies.values()) expect(value.length).toBeLessThanOrEqual(MAX_CHUNK_LENGTH);
    expect(storage.getItem(KEY)).toBe(big);

    // Shrinking back to one cookie leaves no stale chunk behind.
    storage.setItem(KEY, "{}");
    expect([...cookies.keys()]).toEqual([KEY]);
    storage.removeItem(KEY);
    expect(cookies.size).toBe(0);
    expect(storage.getItem(KEY)).toBeNull();
  });

  it("reads a value that cannot be decoded as no session", () => {
    const { jar, cookies } = fakeJar();
    cookies.set(KEY, "base64-%%%");
    cookies.set("other", "1");
    expect(createCookieStorage(jar).getItem(KEY)).toBeNull();
    cookies.set(KEY, "base64-" + Buffer.from([0xff, 0xfe]).toString("base64url"));
    expect(createCookieStorage(jar).getItem(KEY)).toBeNull();
  });
});

describe("cookie availability", () => {
  it("is detected by a probe, so an origin that refuses script cookies falls back to local storage", async () => {
    const { cookiesWork } = await import("./cookieStorage");
    expect(cookiesWork(fakeJar().jar)).toBe(true);
    const refusing: CookieJar = { read: () => "", write: () => undefined };
    expect(cookiesWork(refusing)).toBe(false);
    const throwing: CookieJar = {
      read: () => {
        throw new Error("SecurityError");
      },
      write: () => undefined,
    };
    expect(cookiesWork(throwing)).toBe(false);
  });
});
