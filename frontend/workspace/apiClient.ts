// The service's HTTP API: bearer token, bounded retries of safe requests, and the return
// to the sign-in screen when the service no longer accepts the session.

import { isHost } from "../bridge/host";
import { getApiUrl } from "./apiUrl";
import { currentPath, navigateToSignIn } from "./environment";
import { supabase } from "./supabase";
import { createTokenCache } from "./tokenCache";

const tokenCache = createTokenCache(() => supabase.auth);
// Every session change empties the cache at once, in every window, whether or not a
// screen that follows the current user is mounted (the overlay has none).
supabase.auth.onAuthStateChange(() => tokenCache.clear());

/** The current access token, or "" without a session. */
export function getCachedAccessToken(): Promise<string> {
  return tokenCache.get();
}

export function clearCachedAccessToken(): void {
  tokenCache.clear();
}

export const RETRY_ATTEMPTS = 3;
const RETRIED_STATUSES = new Set([408, 425, 429, 500, 502, 503, 504]);
const SAFE_METHODS = new Set(["GET", "HEAD", "OPTIONS"]);

/** Wait before attempt k + 1: 250·2^k ms (at most 1500) plus up to 249 ms of jitter. */
export function retryDelayMs(k: number, random: () => number = Math.random): number {
  return Math.min(1500, 250 * 2 ** k) + Math.floor(random() * 250);
}

export interface ApiFetchDeps {
  fetch: typeof fetch;
  getToken: () => Promise<string>;
  inHost: () => boolean;
  resolveUrl: (path: string) => string;
  sleep: (ms: number) => Promise<void>;
  random: () => number;
  onUnauthorized: () => void;
}

function isNetworkError(error: unknown): boolean {
  return error instanceof TypeError;
}

export function createApiFetch(deps: ApiFetchDeps) {
  return async function apiFetchWith(input: string | Request, init: RequestInit = {}): Promise<Response> {
    const token = await deps.getToken();
    // Only the options' headers: a request object's own headers are not merged.
    const headers = new Headers(init.headers);
    if (token) headers.set("Authorization", `Bearer ${token}`);
    const target = typeof input === "string" ? deps.resolveUrl(input) : input;
    const method = (init.method ?? (typeof input === "string" ? undefined : input.method) ?? "GET").toUpperCase();
    // In the host the bearer token is the only credential; no cookies go to the service.
    const options: RequestInit = { ...init, headers, ...(deps.inHost() ? { credentials: "same-origin" as const } : {}) };

    let response: Response;
    if (!SAFE_METHODS.has(method)) {
      response = await deps.fetch(target, options);
    } else {
      response = await sendWithRetries(deps, target, options);
    }
    if (response.status === 401) deps.onUnauthorized();
    return response;
  };
}

async function sendWithRetries(deps: ApiFetchDeps, target: string | Request, options: RequestInit): Promise<Response> {
  for (let attempt = 0; ; attempt++) {
    const last = attempt === RETRY_ATTEMPTS - 1;
    // A Request body can be read once; each attempt sends its own copy.
    const request = typeof target === "string" ? target : target.clone();
    try {
      const response = await deps.fetch(request, options);
      if (last || !RETRIED_STATUSES.has(response.status)) return response;
    } catch (error) {
      if (last || !isNetworkError(error)) throw error;
    }
    await deps.sleep(retryDelayMs(attempt, deps.random));
  }
}

export interface UnauthorizedDeps {
  getUser: () => Promise<{ data: { user: unknown } | null; error?: unknown }>;
  path: () => string;
  navigate: () => void;
}

/** At most one user check at a time; a 401 arriving meanwhile joins it. */
export function createUnauthorizedCheck(deps: UnauthorizedDeps) {
  let pending: Promise<void> | null = null;
  return function check(): Promise<void> {
    pending ??= (async () => {
      let present: boolean;
      try {
        const answer = await deps.getUser();
        present = !answer.error && answer.data?.user != null;
      } catch {
        present = false;
      }
      if (!present) {
        const path = deps.path();
        if (path !== "/login" && !path.startsWith("/auth/")) deps.navigate();
      }
    })().finally(() => {
      pending = null;
    });
    return pending;
  };
}

const checkUnauthorized = createUnauthorizedCheck({
  getUser: () => supabase.auth.getUser(),
  path: currentPath,
  navigate: navigateToSignIn,
});

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Resolves with the final response whatever its status; rejects only when the request itself fails. */
export const apiFetch = createApiFetch({
  fetch: (input, init) => fetch(input, init),
  getToken: getCachedAccessToken,
  inHost: isHost,
  resolveUrl: getApiUrl,
  sleep,
  random: Math.random,
  onUnauthorized: () => void checkUnauthorized(),
});
