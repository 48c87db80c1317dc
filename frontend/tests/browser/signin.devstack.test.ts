// The workspace window's sign-in in Chromium, with a stand-in for the host object and the
// real auth service of devstack behind the build's Supabase and service addresses.

import { createClient } from "@supabase/supabase-js";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { devstackUnavailable, startDevstack, type RunningDevstack } from "../devstack/devstack";
import { servePagesInChromium } from "./chromium";

const unavailable = devstackUnavailable();
if (unavailable) console.warn(`devstack browser tests skipped: ${unavailable}`);

// The address built into the pages by default (config.ts).
const BUILT_ORIGIN = "http://127.0.0.1:54321";

const pages = servePagesInChromium();

/** Installs a host object that records its commands and lets the test deliver events. */
async function withFakeHost(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const calls: Array<{ cmd: string; args: unknown }> = [];
    const listeners = new Map<string, Set<(payload: unknown) => void>>();
    Object.defineProperty(window, "__MOVRA__", {
      value: Object.freeze({
        label: "main",
        platform: "linux",
        invoke: async (cmd: string, args: unknown) => {
          calls.push({ cmd, args });
          if (cmd === "deep_link:get_current") return null;
          if (cmd === "window:is_maximized") return false;
          if (cmd === "opener:open_url") return null;
          if (cmd === "begin_desktop_sign_in") return { key: "k".repeat(43), ticket: "ticket-1", listening: true };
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
      value: {
        calls,
        deliver: (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload)),
      },
    });
  });
}

describe.skipIf(unavailable !== null)("desktop sign-in against devstack", () => {
  let ds: RunningDevstack;

  beforeAll(async () => {
    ds = await startDevstack();
    const context = pages.context;
    await withFakeHost(context);
    await context.route(`${BUILT_ORIGIN}/**`, (route) => route.continue({ url: route.request().url().replace(BUILT_ORIGIN, ds.origin) }));
    // Realtime is not part of this test; its socket stays unanswered.
    await context.routeWebSocket(/127\.0\.0\.1:54321/, () => undefined);
  }, 120_000);

  afterAll(async () => {
    await ds?.stop();
  }, 30_000);

  async function openDesktop(): Promise<Page> {
    const page = await pages.context.newPage();
    await page.goto(`${pages.origin}/desktop`);
    return page;
  }

  it("signed out, then signed in from the deep link with the user's name, and still after a reload", async () => {
    const account = createClient(ds.origin, ds.anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
    const email = `browser.${Date.now()}@example.com`;
    const { data } = await account.auth.signUp({
      email,
      password: "correct horse battery",
      options: { data: { full_name: "Katherine Johnson" } },
    });
    const session = data.session!;

    const page = await openDesktop();
    await page.getByRole("heading", { name: "Welcome to Movra" }).waitFor();
    await expect
      .poll(() => page.getByRole("status").last().textContent())
      .toBe("Sign in with Google in the browser. If this window stays here, click Open Movra on that page.");

    await page.getByRole("button", { name: "Continue in browser" }).click();
    const opened = () =>
      page.evaluate(() =>
        (window as unknown as { fakeHost: { calls: Array<{ cmd: string; args: { url?: string } }> } }).fakeHost.calls
          .filter((c) => c.cmd === "opener:open_url")
          .map((c) => c.args.url),
      );
    // The sign-in address carries the one-time key the host made for this sign-in.
    await expect.poll(opened).toEqual([`${BUILT_ORIGIN}/login?source=desktop&movra_key=${"k".repeat(43)}`]);

    // What the host delivers once it opened the pair sealed to that key: the sign-in's ticket with it.
    const url = `movra://auth?access_token=${encodeURIComponent(session.access_token)}&refresh_token=${encodeURIComponent(session.refresh_token)}&ticket=ticket-1`;
    await page.evaluate((u) => {
      const host = (window as unknown as { fakeHost: { deliver(e: string, p: unknown): void } }).fakeHost;
      // The host sends the event twice; a garbage link alongside changes nothing.
      host.deliver("deep-link-url", "movra://auth?access_token=garbage");
      host.deliver("deep-link-url", u);
      host.deliver("deep-link-url", u);
    }, url);
    await expect.poll(() => page.getByTestId("workspace-user").textContent(), { timeout: 15_000 }).toMatch(/, Katherine$/);

    const cookies = await pages.context.cookies(pages.origin);
    const sessionCookie = cookies.find((c) => c.name.startsWith("sb-") && c.name.includes("-auth-token"));
    expect(sessionCookie?.value.startsWith("base64-")).toBe(true);
    expect(sessionCookie?.sameSite).toBe("Lax");
    const stored = await page.evaluate(() => sessionStorage.getItem("movra.desktop.lastDeepLinkToken"));
    expect(stored).toMatch(/^sha256:[0-9a-f]{64}$/);

    await page.reload();
    await expect.poll(() => page.getByTestId("workspace-user").textContent(), { timeout: 15_000 }).toMatch(/, Katherine$/);
    await page.close();
  }, 60_000);

  it("signed in, a sign-in for another account asks first with both addresses; no keeps the account, yes switches", async () => {
    await pages.context.clearCookies();
    const stamp = Date.now();
    const signUp = async (email: string, fullName: string) => {
      const c = createClient(ds.origin, ds.anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
      const { data, error } = await c.auth.signUp({ email, password: "correct horse battery", options: { data: { full_name: fullName } } });
      if (error || !data.session) throw new Error(`sign-up failed: ${error?.message}`);
      return { client: c, session: data.session };
    };
    const adaEmail = `ada.${stamp}@example.com`;
    const bobEmail = `bob.${stamp}@example.com`;
    const ada = await signUp(adaEmail, "Ada Lovelace");
    const bob = await signUp(bobEmail, "Bob Kahn");
    const link = (session: { access_token: string; refresh_token: string }) =>
      `movra://auth?access_token=${encodeURIComponent(session.access_token)}&refresh_token=${encodeURIComponent(session.refresh_token)}`;
    const deliver = (url: string) =>
      page.evaluate(
        (u) => (window as unknown as { fakeHost: { deliver(e: string, p: unknown): void } }).fakeHost.deliver("deep-link-url", u),
        url,
      );
    const user = () => page.getByTestId("workspace-user").textContent();

    const page = await openDesktop();
    await page.getByRole("heading", { name: "Welcome to Movra" }).waitFor();
    // Signed out, a sign-in this window did not start is asked about, showing its address.
    await deliver(link(ada.session));
    const unasked = page.getByRole("dialog", { name: "Sign in to this account?" });
    await unasked.waitFor();
    expect(await page.getByTestId("account-switch-next").textContent()).toBe(adaEmail);
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await expect.poll(user, { timeout: 15_000 }).toMatch(/, Ada$/);

    await deliver(link(bob.session));
    const dialog = page.getByRole("dialog", { name: "Switch accounts?" });
    await dialog.waitFor();
    expect(await page.getByTestId("account-switch-current").textContent()).toBe(adaEmail);
    expect(await page.getByTestId("account-switch-next").textContent()).toBe(bobEmail);
    await page.getByRole("button", { name: "Stay signed in" }).click();
    await dialog.waitFor({ state: "detached" });
    // The account in force, not only on screen: still Ada after a reload.
    await page.reload();
    await expect.poll(user, { timeout: 15_000 }).toMatch(/, Ada$/);

    const again = await bob.client.auth.signInWithPassword({ email: bobEmail, password: "correct horse battery" });
    await deliver(link(again.data.session!));
    await dialog.waitFor();
    await page.getByRole("button", { name: "Switch account" }).click();
    await expect.poll(user, { timeout: 15_000 }).toMatch(/, Bob$/);
    await page.close();
  }, 60_000);
});
