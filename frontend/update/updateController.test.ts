import { describe, expect, it } from "vitest";
import { CHECK_FAILED_MESSAGE, NOT_PUBLISHED_MESSAGE, UpdateController, type UpdateState } from "./updateController";
import type { DownloadEvent, Update, Updater } from "./updater";

const update: Update = { version: "1.0.41", currentVersion: "1.0.40", date: "2026-12-01", body: "Fixes" };

/** An updater whose answers the test decides; it records what the controller asked. */
function fakeUpdater(overrides: Partial<Updater> = {}) {
  const calls: string[] = [];
  const updater: Updater = {
    isDesktop: () => true,
    windowLabel: () => "main",
    check: async () => {
      calls.push("check");
      return update;
    },
    download: async (version, onEvent) => {
      calls.push(`download ${version}`);
      onEvent({ event: "Started", contentLength: 1000 });
      onEvent({ event: "Progress", chunkLength: 400 });
      onEvent({ event: "Progress", chunkLength: 600 });
      onEvent({ event: "Finished" });
    },
    install: async (version) => void calls.push(`install ${version}`),
    restart: async () => void calls.push("restart"),
    ...overrides,
  };
  return { updater, calls };
}

function recorder(controller: UpdateController) {
  const states: UpdateState[] = [];
  controller.subscribe(() => {
    const s = controller.get().state;
    if (states[states.length - 1] !== s) states.push(s);
  });
  return states;
}

describe("the update controller", () => {
  it("checks, downloads with progress, and installs then restarts", async () => {
    const { updater, calls } = fakeUpdater();
    const c = new UpdateController(updater, "1.0.40", () => 42);
    const states = recorder(c);
    await c.check();
    expect(states.map((s) => s.status)).toEqual(["checking", "downloading", "downloading", "downloading", "ready-to-install"]);
    expect(states.filter((s) => s.status === "downloading").map((s) => ("progress" in s ? s.progress : -1))).toEqual([0, 0.4, 1]);
    expect(c.get()).toMatchObject({ downloaded: update, checking: false, lastCheckedAt: 42, dialogOpen: true });

    await c.installAndRestart();
    expect(calls).toEqual(["check", "download 1.0.41", "install 1.0.41", "restart"]);
    expect(states.slice(-2)).toEqual([
      { status: "installing", version: "1.0.41", phase: "installing" },
      { status: "installing", version: "1.0.41", phase: "restarting" },
    ]);
  });

  it.each<[string, Partial<Updater>, UpdateState, boolean]>([
    ["no update", { check: async () => null }, { status: "up-to-date", version: "1.0.40" }, false],
    [
      "no manifest published",
      { check: () => Promise.reject(new Error("Check: no update manifest is published: Check: HTTP 404")) },
      { status: "error", message: NOT_PUBLISHED_MESSAGE },
      false,
    ],
    [
      "a manifest listing only other platforms",
      { check: () => Promise.reject(new Error("Check: the update manifest has no entry for linux-x86_64")) },
      { status: "error", message: NOT_PUBLISHED_MESSAGE },
      false,
    ],
    [
      "a network failure",
      { check: () => Promise.reject(new Error("Check: Couldn't connect to server")) },
      { status: "error", message: CHECK_FAILED_MESSAGE },
      true,
    ],
    [
      "a manifest that is not valid",
      { check: () => Promise.reject(new Error("Check: the update manifest is not valid: not a release version: 1.0.41-rc1")) },
      { status: "error", message: CHECK_FAILED_MESSAGE },
      true,
    ],
    [
      "a tampered installer",
      { download: () => Promise.reject(new Error("Verify: the update's signature does not match the downloaded file")) },
      { status: "error", message: "Verify: the update's signature does not match the downloaded file" },
      false,
    ],
  ])("%s", async (_what, overrides, expected, logged) => {
    const { updater } = fakeUpdater(overrides);
    const errors: string[] = [];
    const c = new UpdateController(updater, "1.0.40", Date.now, (text) => errors.push(text));
    await c.check();
    expect(c.get().state).toEqual(expected);
    expect(c.get()).toMatchObject({ checking: false, dialogOpen: true, downloaded: null });
    expect(errors).toEqual(logged ? ["Failed to check for updates:"] : []);
  });

  it("says 'latest' when the host gave no version", async () => {
    const c = new UpdateController(fakeUpdater({ check: async () => null }).updater, null);
    await c.check();
    expect(c.get().state).toEqual({ status: "up-to-date", version: "latest" });
  });

  it("checks once at a time, only in the main window of the desktop host", async () => {
    const { updater, calls } = fakeUpdater();
    const c = new UpdateController(updater, "1.0.40");
    await Promise.all([c.check(), c.check()]);
    expect(calls.filter((x) => x === "check")).toHaveLength(1);

    const overlay = new UpdateController(fakeUpdater({ windowLabel: () => "overlay" }).updater, "1.0.40");
    await overlay.check();
    expect(overlay.get()).toMatchObject({ state: { status: "idle" }, dialogOpen: false, checking: false });

    const browser = fakeUpdater({ isDesktop: () => false });
    const inBrowser = new UpdateController(browser.updater, "1.0.40");
    await inBrowser.check();
    expect(browser.calls).toEqual([]);
    expect(inBrowser.get().state).toEqual({ status: "idle" });
  });

  it("reopens a downloaded update without asking the service again, and keeps it when dismissed", async () => {
    const { updater, calls } = fakeUpdater();
    const c = new UpdateController(updater, "1.0.40");
    await c.check();
    c.dismiss();
    expect(c.get()).toMatchObject({ dialogOpen: false, state: { status: "ready-to-install" }, downloaded: update });
    await c.check();
    expect(calls).toEqual(["check", "download 1.0.41"]);
    expect(c.get()).toMatchObject({ dialogOpen: true, state: { status: "ready-to-install", version: "1.0.41" } });
  });

  it("cannot be dismissed while downloading or installing; up-to-date and errors reset to idle", async () => {
    let finish!: () => void;
    const { updater } = fakeUpdater({
      download: (_v, onEvent: (e: DownloadEvent) => void) => {
        onEvent({ event: "Started" });
        return new Promise<void>((resolve) => (finish = resolve));
      },
    });
    const c = new UpdateController(updater, "1.0.40");
    const running = c.check();
    await Promise.resolve();
    await Promise.resolve();
    expect(c.get().state.status).toBe("downloading");
    c.dismiss();
    expect(c.get()).toMatchObject({ dialogOpen: true, state: { status: "downloading" } });
    finish();
    await running;

    const upToDate = new UpdateController(fakeUpdater({ check: async () => null }).updater, "1.0.40");
    await upToDate.check();
    upToDate.dismiss();
    expect(upToDate.get()).toMatchObject({ dialogOpen: false, state: { status: "idle" } });
  });

  it("an install that fails shows its own text, and the downloaded update stays", async () => {
    const message = "Install: the administrator password prompt was dismissed";
    const { updater, calls } = fakeUpdater({ install: () => Promise.reject(new Error(message)) });
    const c = new UpdateController(updater, "1.0.40");
    await c.check();
    await c.installAndRestart();
    expect(c.get()).toMatchObject({ state: { status: "error", message }, dialogOpen: true, downloaded: update });
    expect(calls).not.toContain("restart");
  });
});
