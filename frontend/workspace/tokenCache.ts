// One access-token lookup per window, remembered for at most ten minutes: every API call,
// answer request and beacon needs the token, and reading the session each time would put
// the client's storage and lock on the hot path.

export interface SessionLike {
  access_token?: string | null;
  expires_at?: number | null;
}

interface SessionAnswer {
  data: { session: SessionLike | null } | null;
  error?: unknown;
}

export interface SessionReader {
  getSession(): Promise<SessionAnswer>;
  refreshSession(): Promise<SessionAnswer>;
}

export const TOKEN_CACHE_LIFETIME_MS = 600_000;
/** A token is never handed out in the last 30 s of its cached life. */
export const TOKEN_EXPIRY_MARGIN_MS = 30_000;

export interface TokenCache {
  get(): Promise<string>;
  clear(): void;
}

export function createTokenCache(auth: () => SessionReader, now: () => number = Date.now): TokenCache {
  let entry: { token: string; expiresAt: number } | null = null;
  let pending: Promise<string> | null = null;
  // Bumped by clear(): a lookup that started before a session change must not cache the old token.
  let generation = 0;

  async function readToken(): Promise<{ token: string; expiresAt: number } | null> {
    let session: SessionLike | null;
    try {
      session = (await auth().getSession()).data?.session ?? null;
    } catch {
      session = null;
    }
    if (!session?.access_token) {
      try {
        const refreshed = await auth().refreshSession();
        session = refreshed.error ? null : (refreshed.data?.session ?? null);
      } catch {
        session = null;
      }
    }
    const token = session?.access_token;
    if (!token) return null;
    const limit = now() + TOKEN_CACHE_LIFETIME_MS;
    const expires = typeof session?.expires_at === "number" && session.expires_at > 0 ? session.expires_at * 1000 : limit;
    return { token, expiresAt: Math.min(expires, limit) };
  }

  function get(): Promise<string> {
    if (entry && entry.expiresAt - TOKEN_EXPIRY_MARGIN_MS > now()) return Promise.resolve(entry.token);
    if (!pending) {
      const started = generation;
      const lookup = readToken().then((found) => {
        if (started === generation) entry = found;
        return found?.token ?? "";
      });
      pending = lookup;
      void lookup.finally(() => {
        if (pending === lookup) pending = null;
      });
    }
    return pending;
  }

  function clear(): void {
    generation++;
    entry = null;
    pending = null;
  }

  return { get, clear };
}
