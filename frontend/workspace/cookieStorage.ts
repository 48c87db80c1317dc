// Session storage for the Supabase client in the cookies of the front end's origin, so
// every window of the application (and a page reload) sees the same signed-in session.

import type { SupportedStorage } from "@supabase/supabase-js";

export const COOKIE_MAX_AGE_SECONDS = 34_560_000; // 400 days
const BASE64_PREFIX = "base64-";
// Browsers drop a cookie above about 4 KB whole; a session with a large user record does
// not fit in one, so values are split into numbered chunks below that size.
export const MAX_CHUNK_LENGTH = 3180;
const MAX_CHUNKS = 16;

export interface CookieJar {
  read(): string;
  write(cookie: string): void;
}

function documentJar(): CookieJar {
  return {
    read: () => document.cookie,
    write: (cookie) => {
      document.cookie = cookie;
    },
  };
}

function toBase64Url(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text: string): string | null {
  try {
    const b64 = text.replace(/-/g, "+").replace(/_/g, "/");
    const binary = atob(b64 + "=".repeat((4 - (b64.length % 4)) % 4));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

export function encodeCookieValue(value: string): string {
  return BASE64_PREFIX + toBase64Url(value);
}

/** The stored text, or null for a value that cannot be decoded (treated as no session). */
export function decodeCookieValue(raw: string): string | null {
  return raw.startsWith(BASE64_PREFIX) ? fromBase64Url(raw.slice(BASE64_PREFIX.length)) : raw;
}

function parseCookies(header: string): Map<string, string> {
  const out = new Map<string, string>();
  for (const part of header.split(";")) {
    const eq = part.indexOf("=");
    if (eq < 0) continue;
    const name = part.slice(0, eq).trim();
    if (!name || out.has(name)) continue;
    try {
      out.set(name, decodeURIComponent(part.slice(eq + 1).trim()));
    } catch {
      out.set(name, part.slice(eq + 1).trim());
    }
  }
  return out;
}

function cookieString(name: string, value: string, maxAge: number): string {
  return `${name}=${encodeURIComponent(value)}; Path=/; Max-Age=${maxAge}; SameSite=Lax`;
}

export function createCookieStorage(jar: CookieJar = documentJar()): SupportedStorage {
  const chunkNames = (cookies: Map<string, string>, key: string) =>
    [...cookies.keys()].filter((n) => n.startsWith(`${key}.`) && /^\d+$/.test(n.slice(key.length + 1)));

  function removeAll(key: string): void {
    const cookies = parseCookies(jar.read());
    if (cookies.has(key)) jar.write(cookieString(key, "", 0));
    for (const name of chunkNames(cookies, key)) jar.write(cookieString(name, "", 0));
  }

  return {
    getItem(key) {
      const cookies = parseCookies(jar.read());
      let raw = cookies.get(key);
      if (raw === undefined) {
        const parts: string[] = [];
        for (let i = 0; i < MAX_CHUNKS; i++) {
          const part = cookies.get(`${key}.${i}`);
          if (part === undefined) break;
          parts.push(part);
        }
        if (parts.length === 0) return null;
        raw = parts.join("");
      }
      return decodeCookieValue(raw);
    },
    setItem(key, value) {
      removeAll(key);
      const encoded = encodeCookieValue(value);
      if (encoded.length <= MAX_CHUNK_LENGTH) {
        jar.write(cookieString(key, encoded, COOKIE_MAX_AGE_SECONDS));
        return;
      }
      for (let i = 0, at = 0; at < encoded.length; i++, at += MAX_CHUNK_LENGTH) {
        jar.write(cookieString(`${key}.${i}`, encoded.slice(at, at + MAX_CHUNK_LENGTH), COOKIE_MAX_AGE_SECONDS));
      }
    },
    removeItem(key) {
      removeAll(key);
    },
  };
}

/** Whether script-set cookies survive on this page's origin (custom schemes may refuse them). */
export function cookiesWork(jar: CookieJar = documentJar()): boolean {
  try {
    const probe = `movra-cookie-probe-${Math.random().toString(36).slice(2)}`;
    jar.write(`${probe}=1; Path=/; SameSite=Lax`);
    const ok = parseCookies(jar.read()).get(probe) === "1";
    jar.write(`${probe}=; Path=/; Max-Age=0; SameSite=Lax`);
    return ok;
  } catch {
    return false;
  }
}

/** For pages without a document (tests, workers): the session lives as long as the module. */
export function createMemoryStorage(): SupportedStorage {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}
