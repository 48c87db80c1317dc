import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { servePagesInChromium } from "./chromium";

const pages = servePagesInChromium();

async function openProbe(): Promise<Page> {
  const page = await pages.context.newPage();
  await page.goto(`${pages.origin}/tests/browser/bridge-probe`);
  await page.waitForFunction(() => document.title === "bridge probe ready");
  return page;
}

describe("desktopBridge in a plain browser", () => {
  it("answers the neutral values", async () => {
    const page = await openProbe();
    const answers = await page.evaluate(async () => {
      const b = window.desktopBridge;
      const stop = b.onMaximizeChange(() => {});
      stop();
      return {
        isDesktop: b.isDesktop(),
        screenshots: b.isScreenshotCaptureSupported(),
        opacity: await b.getOpacity(),
        setOpacity: await b.setOpacity(5),
        isMaximized: await b.isMaximized(),
        maximizeToggle: await b.maximizeToggle(),
        screenshot: await b.captureScreenshot(),
        degraded: await b.isCaptureProtectionDegraded(),
      };
    });
    expect(answers).toEqual({
      isDesktop: false,
      screenshots: false,
      opacity: 1,
      setOpacity: 5,
      isMaximized: false,
      maximizeToggle: false,
      screenshot: null,
      degraded: false,
    });
    await page.close();
  });

  it("openExternal opens a new tab without an opener and keeps the page", async () => {
    const page = await openProbe();
    const target = `${pages.origin}/404.html?from=openExternal`;
    const [tab, opened] = await Promise.all([
      pages.context.waitForEvent("page"),
      page.evaluate((url) => window.desktopBridge.openExternal(url), target),
    ]);
    await tab.waitForURL(target);
    expect(opened).toBe(true);
    expect(await tab.evaluate(() => window.opener)).toBeNull();
    expect(page.url()).toBe(`${pages.origin}/tests/browser/bridge-probe`);
    await tab.close();
    await page.close();
  });

  it("openExternal navigates the page itself when no tab can be opened", async () => {
    const page = await openProbe();
    const target = `${pages.origin}/404.html?from=blocked`;
    const opened = await page.evaluate((url) => {
      window.open = () => null;
      return window.desktopBridge.openExternal(url);
    }, target);
    expect(opened).toBe(true);
    await page.waitForURL(target);
    await page.close();
  });
});

describe("desktop page", () => {
  it("renders in a plain browser; the overlay page carries none of the workspace's chrome", async () => {
    const page = await pages.context.newPage();
    await page.goto(`${pages.origin}/desktop`);
    await expect.poll(() => page.locator(".title-bar__name").textContent()).toBe("Movra");
    expect(await page.locator(".title-bar[data-movra-drag-region]").count()).toBe(1);
    // Window controls only make sense in the host.
    expect(await page.locator(".title-bar button").count()).toBe(0);

    // The overlay window's page is the live screen, see-through around its panel, with none of
    // the workspace's chrome.
    await page.goto(`${pages.origin}/desktop?overlay=overlay`);
    await expect.poll(() => page.locator("[data-overlay-root]").count()).toBe(1);
    expect(await page.locator(".title-bar, .shell, .desktop-panel").count()).toBe(0);
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgba(0, 0, 0, 0)");
    await page.close();
  });

  it("in the host shows the version and drives the window through the bridge", async () => {
    const page = await pages.context.newPage();
    await page.addInitScript(() => {
      const calls: string[] = [];
      let maximized = false;
      const listeners = new Map<string, Set<(payload: unknown) => void>>();
      const answers: Record<string, () => unknown> = {
        "app:info": () => ({ name: "Movra", version: "1.0.40", identifier: "app.movra.desktop" }),
        "window:is_maximized": () => maximized,
        "window:maximize": () => {
          maximized = true;
          for (const l of listeners.get("movra://resized") ?? []) l({ width: 1920, height: 1040 });
          return null;
        },
      };
      Object.defineProperty(window, "__MOVRA__", {
        value: Object.freeze({
          label: "main",
          platform: "linux",
          invoke: async (cmd: string) => {
            calls.push(cmd);
            return answers[cmd]?.() ?? null;
          },
          listen: (event: string, handler: (payload: unknown) => void) => {
            const set = listeners.get(event) ?? new Set();
            listeners.set(event, set);
            set.add(handler);
            return () => set.delete(handler);
          },
        }),
      });
      Object.defineProperty(window, "hostCalls", { value: calls });
    });
    await page.goto(`${pages.origin}/desktop`);
    await expect.poll(() => page.locator(".title-bar__version").textContent()).toBe("v1.0.40");

    const controls = page.locator(".title-bar [data-movra-drag-region=false]");
    expect(await controls.first().getAttribute("class")).toBe("title-bar__controls");
    await page.getByRole("button", { name: "Minimise" }).click();
    await page.getByRole("button", { name: "Maximise" }).click();
    await page.getByRole("button", { name: "Restore" }).waitFor();
    await page.getByRole("button", { name: "Close" }).click();
    const calls = () => page.evaluate(() => (window as unknown as { hostCalls: string[] }).hostCalls);
    await expect.poll(calls).toContain("window:close");
    const asked = new Set(["window:is_maximized", "take_page_restart_notice"]);
    expect((await calls()).filter((c) => !c.startsWith("app:") && !c.startsWith("deep_link:") && !asked.has(c))).toEqual([
      "window:minimize",
      "window:maximize",
      "window:close",
    ]);
    await page.close();
  });

  it("signed out, when no browser can be opened, says so and offers the sign-in address to copy", async () => {
    await pages.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: pages.origin });
    const page = await pages.context.newPage();
    await page.addInitScript(() => {
      Object.defineProperty(window, "__MOVRA__", {
        value: Object.freeze({
          label: "main",
          platform: "linux",
          invoke: async (cmd: string) => {
            if (cmd === "opener:open_url") throw new Error("xdg-open: no method available for opening");
            return null;
          },
          listen: () => () => undefined,
        }),
      });
      // The host's webview opens no new browsing context either.
      window.open = () => null;
    });
    await page.goto(`${pages.origin}/desktop`);
    await page.getByRole("button", { name: "Continue in browser" }).click();

    const address = "http://127.0.0.1:54321/login?source=desktop";
    await expect
      .poll(() => page.getByRole("status").last().textContent())
      .toBe(`The browser didn't open. Visit ${address} and sign in with Google.`);
    expect(await page.getByRole("textbox", { name: "Sign-in address" }).inputValue()).toBe(address);
    await page.getByRole("button", { name: "Copy" }).click();
    await page.getByRole("button", { name: "Copied" }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(address);
    await page.close();
  });
});
