// A signed-in workspace window in Chromium against devstack: a stand-in for the host object
// that answers the window, overlay and permission commands, a fresh account, and rows
// seeded through the same public interfaces the client uses.

import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Page } from "playwright-core";
import type { RunningDevstack } from "../devstack/devstack";

// The address built into the pages by default (config.ts).
export const BUILT_ORIGIN = "http://127.0.0.1:54321";
export const SCREENS_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "../../../build/screens");

export interface HostCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** Host object that records commands, keeps a window table, grants both permissions, starts system audio and lets the test deliver events. */
export async function installFakeHost(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
    const listeners = new Map<string, Set<(payload: unknown) => void>>();
    const windows = new Set<string>(["main"]);
    const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
      "deep_link:get_current": () => null,
      "app:info": () => ({ name: "Movra", version: "1.0.40", identifier: "com.movra.assistant" }),
      "window:is_maximized": () => false,
      "window:create": (a) => void windows.add(String(a.label)),
      "window:exists": (a) => windows.has(String(a.label)),
      "window:close": (a) => void windows.delete(String(a.label ?? "main")),
      check_microphone_permission: () => ({ state: "granted" }),
      check_screen_recording_permission: () => ({ state: "granted" }),
      request_microphone_permission: () => ({ state: "granted" }),
      request_screen_recording_permission: () => ({ state: "granted" }),
      start_system_audio_capture: () => null,
      stop_system_audio_capture: () => null,
    };
    Object.defineProperty(window, "__MOVRA__", {
      value: Object.freeze({
        label: "main",
        platform: "linux",
        invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
          calls.push({ cmd, args });
          const answer = answers[cmd];
          if (answer) return answer(args);
          if (cmd.startsWith("window:") || cmd.startsWith("event:") || cmd.startsWith("opener:") || cmd.startsWith("set_")) return null;
          throw new Error(`unknown command: ${cmd}`);
        },
        listen: (event: string, handler: (payload: unknown) => void) => {
          const set = listeners.get(event) ?? new Set();
          listeners.set(event, set);
          set.add(handler);
          return () => set.delete(handler);
        },
      }),
    });
    Object.defineProperty(window, "fakeHost", {
      value: { calls, deliver: (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload)) },
    });
  });
}

export function hostCalls(page: Page): Promise<HostCall[]> {
  return page.evaluate(() => (window as unknown as { fakeHost: { calls: HostCall[] } }).fakeHost.calls);
}

export function deliver(page: Page, event: string, payload: unknown): Promise<void> {
  return page.evaluate(([e, p]) => (window as unknown as { fakeHost: { deliver(e: string, p: unknown): void } }).fakeHost.deliver(e, p), [
    event,
    payload,
  ] as const);
}

/** Sends the built origin's requests to devstack; realtime stays unanswered. */
export async function routeToDevstack(context: BrowserContext, ds: RunningDevstack): Promise<void> {
  await context.route(`${BUILT_ORIGIN}/**`, (route) => route.continue({ url: route.request().url().replace(BUILT_ORIGIN, ds.origin) }));
  await context.routeWebSocket(/127\.0\.0\.1:54321/, () => undefined);
}

export interface Account {
  email: string;
  client: SupabaseClient;
  accessToken: string;
  refreshToken: string;
  userId: string;
}

export async function createAccount(ds: RunningDevstack, fullName: string): Promise<Account> {
  const client = createClient(ds.origin, ds.anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
  const email = `ws.${Date.now()}.${Math.floor(Math.random() * 1e6)}@example.com`;
  const { data, error } = await client.auth.signUp({
    email,
    password: "correct horse battery",
    options: { data: { full_name: fullName } },
  });
  if (error || !data.session) throw error ?? new Error("no session");
  return { email, client, accessToken: data.session.access_token, refreshToken: data.session.refresh_token, userId: data.session.user.id };
}

/** Opens /desktop and signs in through the deep link, as the host's sign-in hand-off does. */
export async function openSignedIn(context: BrowserContext, origin: string, account: Account): Promise<Page> {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 820 });
  await page.goto(`${origin}/desktop`);
  await page.getByRole("heading", { name: "Welcome to Movra" }).waitFor();
  const url = `movra://auth?access_token=${encodeURIComponent(account.accessToken)}&refresh_token=${encodeURIComponent(account.refreshToken)}`;
  await deliver(page, "deep-link-url", url);
  // The pair comes unasked (no sign-in was started from this page), so the user agrees to it.
  await page.getByRole("dialog", { name: "Sign in to this account?" }).waitFor();
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await page.getByTestId("workspace-user").waitFor({ timeout: 15_000 });
  return page;
}

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(SCREENS_DIR, { recursive: true });
  await page.waitForTimeout(250); // let the entry animation finish
  await page.screenshot({ path: resolve(SCREENS_DIR, `${name}.png`) });
}

/** A session with pairs, written as the live overlay writes it. */
export async function seedSession(
  account: Account,
  session: {
    company: string;
    minutesAgo?: number;
    duration?: number;
    instructions?: string;
    pairs: Array<{ question: string; answer: string }>;
  },
): Promise<string> {
  const created = new Date(Date.now() - (session.minutesAgo ?? 5) * 60_000).toISOString();
  const { data, error } = await account.client
    .from("history_logs")
    .insert({
      user_id: account.userId,
      company: session.company,
      duration: session.duration ?? 600,
      ai_responses_count: session.pairs.length,
      custom_instructions: session.instructions ?? null,
      created_at: created,
    })
    .select("id")
    .single();
  if (error) throw error;
  const id = (data as { id: string }).id;
  if (session.pairs.length) {
    const rows = session.pairs.map((p, i) => ({ history_log_id: id, question: p.question, answer: p.answer, sort_order: i }));
    const { error: e2 } = await account.client.from("session_qna").insert(rows);
    if (e2) throw e2;
  }
  return id;
}
