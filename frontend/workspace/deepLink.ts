// Sign-in from the token pair the desktop handoff delivers as "movra://auth?...". The same
// URL can arrive several times (launch URL, URL-opened notification, the host event sent
// to every window twice), so each window sets the session once per access token.
//
// Any web page (through a movra:// link) or local program can deliver a pair, and taking
// an attacker's pair silently would file the user's next sessions in the attacker's
// account. So signed out, a pair is taken without a question only when the host opened it
// for a sign-in this window started (the URL carries that sign-in's ticket); any other is
// taken when the user agrees, seeing its e-mail address. While a session is in force a
// pair is taken only when it is newer than that session, and one of another account only
// when the user agrees to switch.

import { launchUrls, listen, URL_OPENED_EVENT } from "../bridge/host";

export const DEEP_LINK_EVENT = "deep-link-url";
export const LAST_DEEP_LINK_TOKEN_KEY = "movra.desktop.lastDeepLinkToken";

export interface TokenPair {
  access_token: string;
  refresh_token: string;
}

const AUTH_PREFIX = /movra:\/\/auth\/?\??/i;

/** The ticket of the sign-in a URL answers (set by the host only), or null. */
export function deepLinkTicket(url: unknown): string | null {
  if (typeof url !== "string") return null;
  const match = AUTH_PREFIX.exec(url);
  if (!match) return null;
  try {
    return new URLSearchParams(url.slice(match.index + match[0].length)).get("ticket") || null;
  } catch {
    return null;
  }
}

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

interface AccountLike {
  id?: string;
  email?: string;
}

interface AuthLike {
  getSession(): Promise<{ data: { session: { access_token?: string; user?: AccountLike } | null } | null }>;
  /** The account of an access token, as the authentication service answers for it. */
  getUser(jwt: string): Promise<{ data: { user: AccountLike | null } | null; error: unknown }>;
  setSession(pair: TokenPair): Promise<{ error: unknown }>;
}

/** The accounts of a switch, by e-mail address: the one in force (none when signed out) and the delivered one. */
export interface AccountSwitch {
  current?: string;
  next: string;
}

export interface DeepLinkDeps {
  auth: AuthLike;
  /** The window's session storage, or null where it cannot be used. */
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  nextFrame: (fn: () => void) => void;
  path: () => string;
  replacePath: (path: string) => void;
  log: Pick<Console, "info" | "warn" | "error">;
  /**
   * Asks the user whether to take the delivered account (leaving the current one, when there
   * is one); absent, the answer is no.
   */
  confirmSwitch?: (accounts: AccountSwitch) => Promise<boolean>;
}

/** The `iat` claim of a JWT (seconds), or null when the token is not a readable JWT. */
export function issuedAt(token: string): number | null {
  const payload = token.split(".")[1];
  if (!payload) return null;
  try {
    const b64 = payload.replace(/-/g, "+").replace(/_/g, "/");
    const claims = JSON.parse(atob(b64 + "=".repeat((4 - (b64.length % 4)) % 4))) as { iat?: unknown };
    return typeof claims.iat === "number" && Number.isFinite(claims.iat) ? claims.iat : null;
  } catch {
    return null;
  }
}

/** Whether `token` was issued before `current`; unknown when either lacks a readable time. */
function issuedBefore(token: string, current: string): boolean {
  const a = issuedAt(token);
  const b = issuedAt(current);
  return a !== null && b !== null && a < b;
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

/** Sign-ins started from this window that may still come back (the user may start a few). */
const MAX_PENDING = 4;

export function createDeepLinkSignIn(deps: DeepLinkDeps) {
  let lastAccepted: string | null = null;
  let running: Promise<void> | null = null;
  const pending: string[] = [];

  /** Marks a sign-in started from this window; its pair, once the host opened it, needs no question. */
  function expect(ticket: string): void {
    if (!ticket || pending.includes(ticket)) return;
    pending.push(ticket);
    if (pending.length > MAX_PENDING) pending.shift();
  }

  /** Whether the URL answers a sign-in of this window. */
  function answersPending(ticket: string | null): boolean {
    return ticket !== null && pending.includes(ticket);
  }

  /** A sign-in of this window is answered once: its ticket is used up when its pair is taken. */
  function settle(ticket: string | null): void {
    const at = ticket ? pending.indexOf(ticket) : -1;
    if (at >= 0) pending.splice(at, 1);
  }

  function readStored(): string | null {
    try {
      return deps.storage?.getItem(LAST_DEEP_LINK_TOKEN_KEY) ?? null;
    } catch {
      return null;
    }
  }

  /** Records the token as handled, so further deliveries of it are ignored. */
  async function accept(token: string): Promise<void> {
    lastAccepted = token;
    try {
      const digest = await tokenDigest(token);
      if (digest) deps.storage?.setItem(LAST_DEEP_LINK_TOKEN_KEY, digest);
    } catch {
      // Memory still remembers it for this page.
    }
  }

  /**
   * While a session is in force: whether the delivered pair may replace it. A pair older
   * than the session (a launch URL applied again after a refresh) never does; one of the
   * same account does; one of another account only when the user agrees.
   */
  async function mayReplace(pair: TokenPair, current: { access_token: string; user?: AccountLike }): Promise<boolean> {
    if (issuedBefore(pair.access_token, current.access_token)) {
      deps.log.info("Ignored a sign-in older than the current session.");
      return false;
    }
    const { data, error } = await deps.auth.getUser(pair.access_token);
    if (error) throw error;
    const next = data?.user;
    if (!next?.id) throw new Error("The delivered sign-in names no account");
    if (next.id === current.user?.id) return true;
    const agreed = await (deps.confirmSwitch ?? (async () => false))({
      current: current.user?.email || "your current account",
      next: next.email || "another account",
    });
    if (!agreed) deps.log.info("Kept the current account; the switch to the delivered one was declined.");
    return agreed;
  }

  /** Signed out: whether a pair this window did not ask for may sign in; the user decides, seeing its address. */
  async function mayTake(pair: TokenPair): Promise<boolean> {
    const { data, error } = await deps.auth.getUser(pair.access_token);
    if (error) throw error;
    const next = data?.user;
    if (!next?.id) throw new Error("The delivered sign-in names no account");
    const agreed = await (deps.confirmSwitch ?? (async () => false))({ next: next.email || "an account without an address" });
    if (!agreed) deps.log.info("Stayed signed out; a sign-in this window did not start was declined.");
    return agreed;
  }

  async function signIn(pair: TokenPair, ticket: string | null): Promise<void> {
    deps.log.info("Received auth tokens via deep link, signing in...");
    try {
      const current = (await deps.auth.getSession()).data?.session ?? null;
      if (current?.access_token === pair.access_token) {
        await accept(pair.access_token);
        return;
      }
      const started = answersPending(ticket);
      const allowed = current?.access_token
        ? await mayReplace(pair, { access_token: current.access_token, user: current.user })
        : started || (await mayTake(pair));
      if (!allowed) {
        await accept(pair.access_token);
        return;
      }
      const { error } = await deps.auth.setSession(pair);
      if (error) throw error;
      settle(ticket);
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
    const run = signIn(pair, deepLinkTicket(url));
    running = run;
    try {
      await run;
    } finally {
      if (running === run) running = null;
    }
  }

  return { handle, expect };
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
