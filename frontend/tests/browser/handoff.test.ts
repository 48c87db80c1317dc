import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { HANDOFF_PATH, SERVICE_ORIGIN } from "../../config";
import { servePagesInChromium } from "./chromium";
import { startFakeHandoffListener, type FakeHandoffListener } from "./fakeHandoffListener";

// The page posts to the client's fixed address; the tests route that address to a fake
// listener (or fail it) so they never depend on a client running on this machine.
const CLIENT_LISTENER = "http://127.0.0.1:14201";

const pages = servePagesInChromium();
let listener: FakeHandoffListener;
let page: Page;

beforeAll(async () => {
  listener = await startFakeHandoffListener();
});

afterAll(async () => {
  await listener?.close();
});

beforeEach(async () => {
  listener.received.length = 0;
  listener.opened.length = 0;
  listener.mode = "ok";
  page = await pages.context.newPage();
});

afterEach(async () => {
  await page.close();
});

type ListenerRoute = "listener" | "refused";

async function routeClientListener(to: ListenerRoute) {
  await page.route(`${CLIENT_LISTENER}/**`, (route) => {
    if (to === "refused") return route.abort("connectionrefused");
    const { pathname, search } = new URL(route.request().url());
    return route.continue({ url: `${listener.origin}${pathname}${search}` });
  });
}

/** Collects the addresses the page asks to navigate to, custom schemes included. */
async function watchNavigations(): Promise<string[]> {
  const requested: string[] = [];
  const cdp = await pages.context.newCDPSession(page);
  await cdp.send("Page.enable");
  cdp.on("Page.frameRequestedNavigation", (event) => requested.push(event.url));
  return requested;
}

async function openSuccess(query: string) {
  await page.goto(`${pages.origin}/desktop-auth/success${query}`, { waitUntil: "commit" });
}

const heading = () => page.locator("h1").textContent();
const address = () => page.evaluate(() => location.pathname + location.search);

describe("/desktop-auth/success", () => {
  const ACCESS = "eyJ.acc+ess/tok=";
  const REFRESH = "ref/resh+1=";
  const PAIR = `movra_at=${encodeURIComponent(ACCESS)}&movra_rt=${encodeURIComponent(REFRESH)}`;
  const query = () => `?from=web&${PAIR}&movra_key=${listener.key}`;
  const SIGN_IN_URL = `movra://auth?access_token=${encodeURIComponent(ACCESS)}&refresh_token=${encodeURIComponent(REFRESH)}`;

  it("hands the pair, sealed to the client's key, to the client's listener and says so", async () => {
    await routeClientListener("listener");
    await openSuccess(query());
    await expect.poll(heading).toBe("You're signed in");
    expect(await page.locator("p").textContent()).toBe("You're signed in. You can close this window and return to the desktop app.");
    expect(await page.getByRole("link", { name: "Open Movra" }).getAttribute("href")).toBe(SIGN_IN_URL);
    expect(listener.received).toHaveLength(1);
    expect(listener.received[0]).toMatchObject({ method: "POST", path: HANDOFF_PATH, contentType: "application/json" });
    // On the wire a sealed box only; inside it the pair.
    expect(Object.keys(JSON.parse(listener.received[0].body))).toEqual(["sealed"]);
    expect(listener.received[0].body).not.toContain("eyJ");
    expect(listener.opened).toEqual([{ access_token: ACCESS, refresh_token: REFRESH, proof: expect.any(String) }]);
    expect(await address()).toBe("/desktop-auth/success?from=web");
  });

  it.each([
    ["the listener is absent", "refused" as const, "ok" as const],
    ["the listener never answers", "listener" as const, "hang" as const],
    ["another program on the port answers 200 OK", "listener" as const, "squatter" as const],
  ])("says the sign-in did not reach the app and falls back to the movra:// address when %s", async (_name, route, mode) => {
    listener.mode = mode;
    await routeClientListener(route);
    const navigations = await watchNavigations();
    await openSuccess(query());
    await expect.poll(heading, { timeout: 10_000 }).toBe("One more click");
    expect(await page.locator("p").textContent()).toBe("Sign-in did not reach the Movra app. Click Open Movra to finish signing in there.");
    expect(await page.getByRole("link", { name: "Open Movra" }).getAttribute("href")).toBe(SIGN_IN_URL);
    await expect.poll(() => navigations).toContain(SIGN_IN_URL);
    expect(await address()).toBe("/desktop-auth/success?from=web");
  });

  it("without the client's key posts nothing and offers the movra:// address", async () => {
    await routeClientListener("listener");
    const navigations = await watchNavigations();
    await openSuccess(`?from=web&${PAIR}`);
    await expect.poll(heading, { timeout: 10_000 }).toBe("One more click");
    expect(await page.locator("p").textContent()).toBe("Sign-in worked. Click Open Movra so the desktop app can leave the welcome screen.");
    await expect.poll(() => navigations).toContain(SIGN_IN_URL);
    expect(listener.received).toEqual([]);
  });

  it("without a token pair asks to sign in again and clears every token parameter", async () => {
    await routeClientListener("listener");
    await openSuccess("?movra_at=only-access&access_token=&token=t2&refresh_token=&movra_rt=&keep=1");
    await expect.poll(heading).toBe("Could not link account");
    expect(await page.locator("p").textContent()).toBe("Not signed in yet. Please sign in again from the desktop login button.");
    expect(await page.getByRole("link", { name: "Sign in again" }).getAttribute("href")).toBe("/login?source=desktop");
    expect(await address()).toBe("/desktop-auth/success?keep=1");
    expect(listener.received).toEqual([]);
  });
});

describe("/desktop-auth", () => {
  it("is titled and shows a placeholder before its script runs", async () => {
    const html = await (await fetch(`${pages.origin}/desktop-auth`)).text();
    expect(html).toContain("<title>Desktop sign-in</title>");
    expect(html).toContain("Loading...");
  });

  it.each([
    [
      "in a browser goes to this origin's sign-in",
      false,
      "?redirect=/app/home?tab=1",
      "/login?source=desktop&redirect=%2Fapp%2Fhome%3Ftab%3D1",
    ],
    ["in the client goes to the service's sign-in", true, "", "/login?source=desktop"],
  ])("%s", async (_name, inHost, query, path) => {
    const base = inHost ? SERVICE_ORIGIN.replace(/\/+$/, "") : pages.origin;
    if (inHost) {
      await page.addInitScript(() => {
        Object.defineProperty(window, "__MOVRA__", {
          value: { label: "main", platform: "linux", invoke: async () => null, listen: () => () => {} },
        });
      });
    }
    await page.route(`${base}/login**`, (route) => route.fulfill({ status: 200, contentType: "text/plain", body: "sign-in" }));
    const login = page.waitForRequest((request) => request.url().startsWith(`${base}/login`));
    await page.goto(`${pages.origin}/desktop-auth${query}`, { waitUntil: "commit" });
    expect((await login).url()).toBe(`${base}${path}`);
  });
});
