import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { WebSocket } from "ws";
import { startDevstack, type Devstack } from "../src/server.js";

export async function startTestDevstack(): Promise<Devstack> {
  const ds = await startDevstack({ port: 0, testMode: true, quiet: !process.env.DEVSTACK_VERBOSE });
  const stop = ds.stop;
  ds.stop = async () => {
    await closeClients();
    await stop();
  };
  return ds;
}

const clients: SupabaseClient[] = [];

/** Disconnects every client made by `client()` (their realtime sockets would keep the process alive). */
export async function closeClients() {
  for (const c of clients.splice(0)) {
    c.realtime.disconnect();
  }
}

/** A Supabase client as the front end makes one, on Node (no storage, no timers). */
export function client(ds: Devstack): SupabaseClient {
  const c = createClient(ds.origin, ds.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket as unknown as never },
  });
  clients.push(c);
  return c;
}

let n = 0;
export function freshEmail(tag = "user") {
  return `${tag}.${process.pid}.${Date.now()}.${n++}@example.com`;
}

/** Signs a new account up and returns a client signed in as it. */
export async function signedIn(ds: Devstack, tag = "user") {
  const sb = client(ds);
  const email = freshEmail(tag);
  const { data, error } = await sb.auth.signUp({ email, password: "correct horse battery" });
  if (error || !data.session) throw new Error(`sign-up failed: ${error?.message}`);
  return { sb, email, password: "correct horse battery", session: data.session, userId: data.session.user.id };
}

export async function waitFor<T>(fn: () => T | undefined, ms = 5000, what = "condition"): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = fn();
    if (v !== undefined && v !== false) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
