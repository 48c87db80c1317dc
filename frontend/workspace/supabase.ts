// The one Supabase client of this window. Both windows read the same persisted session
// (cookies of the shared origin): the overlay signs its own requests with it.

import { createClient, type SupabaseClient, type SupportedStorage } from "@supabase/supabase-js";
import { SUPABASE_ANON_KEY, SUPABASE_URL } from "../config";
import { cookiesWork, createCookieStorage, createMemoryStorage } from "./cookieStorage";
import { currentPath, isPublicPath, navigateToSignIn } from "./environment";

function sessionStorageFor(hasDocument: boolean): SupportedStorage {
  if (!hasDocument) return createMemoryStorage();
  if (cookiesWork()) return createCookieStorage();
  // An origin that refuses script cookies would lose the session on every read; local
  // storage is shared by the windows of the same origin just as well.
  try {
    if (typeof localStorage !== "undefined") return localStorage;
  } catch {
    // Storage blocked as well.
  }
  return createMemoryStorage();
}

export interface MovraSupabaseOptions {
  storage?: SupportedStorage;
  /** WebSocket constructor for realtime where the platform has none (Node). */
  transport?: unknown;
  /** Install the client-level guard that leaves for the sign-in screen on a lost session. */
  guard?: boolean;
}

export function createMovraSupabase(url: string, anonKey: string, options: MovraSupabaseOptions = {}): SupabaseClient {
  const hasDocument = typeof document !== "undefined";
  const client = createClient(url, anonKey, {
    auth: {
      flowType: "pkce",
      persistSession: true,
      autoRefreshToken: hasDocument,
      detectSessionInUrl: hasDocument,
      storage: options.storage ?? sessionStorageFor(hasDocument),
    },
    ...(options.transport ? { realtime: { transport: options.transport as never } } : {}),
  });
  if (options.guard ?? hasDocument) installSessionGuard(client);
  return client;
}

/** A sign-out or a refresh that leaves no session sends the window to the sign-in screen. */
function installSessionGuard(client: SupabaseClient): void {
  client.auth.onAuthStateChange((event, session) => {
    const lost = event === "SIGNED_OUT" || (event === "TOKEN_REFRESHED" && !session);
    if (lost && !isPublicPath(currentPath())) navigateToSignIn();
  });
}

export const supabase: SupabaseClient = createMovraSupabase(SUPABASE_URL, SUPABASE_ANON_KEY);
