import { execFileSync } from "node:child_process";
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { WebSocket } from "ws";
import type { DevstackOptions } from "../src/config.js";
import { startDevstack, type Devstack } from "../src/server.js";

export async function startTestDevstack(options: Partial<DevstackOptions> = {}): Promise<Devstack> {
  const ds = await startDevstack({ port: 0, testMode: true, quiet: !process.env.DEVSTACK_VERBOSE, ...options });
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

export async function waitFor<T>(fn: () => T | undefined | Promise<T | undefined>, ms = 5000, what = "condition"): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v !== undefined && v !== false) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** espeak-ng speech of a sentence as 16 kHz mono s16le PCM, with `pad` seconds of silence before and after. */
export function speak(text: string, rate = 165, pad: [number, number] = [0.3, 1.2]): Buffer {
  const wav = execFileSync("espeak-ng", ["-v", "en-us", "-s", String(rate), "--stdout", text], { maxBuffer: 64 * 1024 * 1024 });
  const raw = ["-D", "-t", "wav", "-", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", "-"];
  return execFileSync("sox", [...raw, "pad", String(pad[0]), String(pad[1])], { input: wav, maxBuffer: 64 * 1024 * 1024 });
}

/** Word error rate of a hypothesis against a reference (both normalised to lower-case words). */
export function wordErrors(reference: string, hypothesis: string): { errors: number; words: number } {
  const norm = (s: string) =>
    s
      .toLowerCase()
      .replace(/[^a-z0-9' ]+/g, " ")
      .split(/\s+/)
      .filter(Boolean);
  const r = norm(reference);
  const h = norm(hypothesis);
  const d = Array.from({ length: r.length + 1 }, (_, i) => Array.from({ length: h.length + 1 }, (_, j) => (i === 0 ? j : j === 0 ? i : 0)));
  for (let i = 1; i <= r.length; i++)
    for (let j = 1; j <= h.length; j++)
      d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (r[i - 1] === h[j - 1] ? 0 : 1));
  return { errors: d[r.length][h.length], words: r.length };
}
