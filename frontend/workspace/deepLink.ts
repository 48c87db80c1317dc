// Sign-in from the token pair the desktop handoff delivers as "movra://auth?...". The same
// URL can arrive several times (launch URL, URL-opened notification, the host event sent
// to every window twice), so each window sets the session once per access token.

import { launchUrls, listen, URL_OPENED_EVENT } from "../bridge/host";

export const DEEP_LINK_EVENT = "deep-link-url";
export const LAST_DEEP_LINK_TOKEN_KEY = "movra.desktop.lastDeepLinkToken";

export interface TokenPair {
  access_token: string;
  refresh_token: string;
}

const AUTH_PREFIX = /movra:\/\/auth\/?\??/i;

/** The token pair of a sign-in URL, or null when the string is not one or lacks a token. */
export function parseDeepLink(url: unknown): TokenPair | null {
  if (typeof url !== "string") return null;
  const match = AUTH_PREFIX.exec(url);
  if (!match) return null;
  let query: URLSearchParams;
  try {
    query = new URLSearchParams(url.slice(match.index + match[0].length));
  } catch {
    return null;
  }
  const access = query.get("access_token") || query.get("token");
  const refresh = query.get("refresh_token");
  if (!access || !refresh) return null;
  return { access_token: access, refresh_token: refresh };
}

interface AuthLike {
  getSession(): Promise<{ data: { session: { access_token?: string } | null } | null }>;
  setSession(pair: TokenPair): Promise<{ error: unknown }>;
}

export interface DeepLinkDeps {
  auth: AuthLike;
  /** The window's session storage, or null where it cannot be used. */
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  nextFrame: (fn: () => void) => void;
  path: () => string;
  replacePath: (path: string) => void;
  log: Pick<Console, "info" | "warn" | "error">;
}

/**
 * Session storage keeps a digest of the accepted token rather than the token itself: it
 * only has to recognise the same token again, and a bearer token has no business sitting
 * in clear in one more place.
 */
export async function tokenDigest(token: string): Promise<string> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) return "";
  const bytes = new Uint8Array(await subtle.digest("SHA-256", new TextEncoder().encode(token)));
  return "sha256:" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

function isLockCollision(error: unknown): boolean {
  const text = error instanceof Error ? `${error.name} ${error.message}` : String(error);
  return /Lock|AbortError|steal/.test(text);
}

/** Describes an error without its payload: an auth error may echo what it was given. */
function describe(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}

export function createDeepLinkSignIn(deps: DeepLinkDeps) {
  let lastAccepted: string | null = null;
  let running: Promise<void> | null = null;

  function readStored(): string | null {
    try {
      return deps.storage?.getItem(LAST_DEEP_LINK_TOKEN_KEY) ?? null;
    } catch {
      return null;
    }
  }

  async function accept(token: string): Promise<void> {
    lastAccepted = token;
    try {
      const digest = await tokenDigest(token);
      if (digest) deps.storage?.setItem(LAST_DEEP_LINK_TOKEN_KEY, digest);
    } catch {
      // Memory still remembers it for this page.
    }
  }

  async function signIn(pair: TokenPair): Promise<void> {
    deps.log.info("Received auth tokens via deep link, signing in...");
    try {
      const current = await deps.auth.getSession();
      if (current.data?.session?.access_token === pair.access_token) {
        await accept(pair.access_token);
        return;
      }
      const { error } = await deps.auth.setSession(pair);
      if (error) throw error;
      await accept(pair.access_token);
      deps.nextFrame(() => {
        if (!deps.path().startsWith("/desktop")) deps.replacePath("/desktop");
      });
    } catch (error) {
      if (isLockCollision(error)) {
        deps.log.warn("Skipped transient auth lock collision during deep-link session set.");
      } else {
        deps.log.error("Failed to set supabase session from deep link:", describe(error));
      }
    }
  }

  /** Handles one delivered URL string; never rejects. */
  async function handle(url: unknown): Promise<void> {
    const pair = parseDeepLink(url);
    if (!pair) return;
    if (pair.access_token === lastAccepted) return;
    const stored = readStored();
    if (stored && stored === (await tokenDigest(pair.access_token))) return;
    if (running) {
      await running;
      return;
    }
    const run = signIn(pair);
    running = run;
    try {
      await run;
    } finally {
      if (running === run) running = null;
    }
  }

  return { handle };
}

/**
 * Feeds every source of sign-in URLs into `handle` and answers the function that stops
 * listening. A source that is missing logs a warning; the others still work.
 */
export function listenForDeepLinks(handle: (url: unknown) => void, log: Pick<Console, "warn"> = console): () => void {
  let stopped = false;
  const stops: Array<() => void> = [];
  const keep = (fn: () => void) => {
    if (stopped) fn();
    else stops.push(fn);
  };
  const first = (urls: unknown) => (Array.isArray(urls) ? urls[0] : urls);

  launchUrls().then(
    (urls) => {
      if (!stopped && urls) handle(first(urls));
    },
    (error) => log.warn("Deep-link plugin not available or failed:", describe(error)),
  );
  listen<unknown>(URL_OPENED_EVENT, (urls) => handle(first(urls))).then(keep, (error) =>
    log.warn("Deep-link plugin not available or failed:", describe(error)),
  );
  listen<unknown>(DEEP_LINK_EVENT, (url) => handle(url)).then(keep, (error) => log.warn("Event API not available:", describe(error)));
  return () => {
    stopped = true;
    for (const fn of stops.splice(0)) {
      try {
        fn();
      } catch {
        // Already gone.
      }
    }
  };
}
