import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost, settle } from "../tests/fakeHost";
import { desktopBridge, LIVE_OVERLAY_READY_EVENT, OVERLAY_COMMAND_EVENT } from "./desktopBridge";
import { RESIZED_EVENT } from "./host";

const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/120.0";
const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const LINUX_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

interface FakeWindow {
  __MOVRA__?: FakeHost;
  open: ReturnType<typeof vi.fn>;
  location: { assign: ReturnType<typeof vi.fn> };
}

let win: FakeWindow;

function page({ host, userAgent = WINDOWS_UA }: { host?: FakeHost; userAgent?: string }): FakeWindow {
  win = { __MOVRA__: host, open: vi.fn(() => null), location: { assign: vi.fn() } };
  vi.stubGlobal("window", win);
  vi.stubGlobal("navigator", { userAgent });
  return win;
}

/** What window.open hands back: enough of a window to cut the opener and navigate it. */
function openedContext() {
  return { opener: {} as unknown, location: { href: "" } };
}

let errors: ReturnType<typeof vi.spyOn>;
let warnings: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
  warnings = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("desktop detection and screenshot support", () => {
  // Screenshot support is the host's own answer, whatever the user agent says.
  it.each([
    ["host that captures", { screenshot: true }, LINUX_UA, true, true],
    ["host that captures, on a Windows user agent", { screenshot: true }, WINDOWS_UA, true, true],
    ["host that cannot capture", { screenshot: false }, WINDOWS_UA, true, false],
    ["host that does not say", undefined, MAC_UA, true, false],
    ["Windows browser", null, WINDOWS_UA, false, false],
    ["Mac browser", null, MAC_UA, false, false],
  ] as const)("%s: desktop %s, screenshots %s", (_name, capabilities, userAgent, inHost, screenshots) => {
    const host = capabilities === null ? undefined : Object.assign(new FakeHost(), { capabilities });
    page({ host, userAgent });
    expect(desktopBridge.isDesktop()).toBe(inHost);
    expect(desktopBridge.isScreenshotCaptureSupported()).toBe(screenshots);
  });
});

describe("opacity in the host", () => {
  it.each([
    [0.05, 0.2],
    [3, 1],
    [0.6, 0.6],
  ])("setOpacity(%s) answers %s and leaves the window alone", async (value, expected) => {
    const host = new FakeHost();
    page({ host });
    expect(await desktopBridge.setOpacity(value)).toBe(expected);
    expect(await desktopBridge.getOpacity()).toBe(1);
    expect(host.calls).toEqual([]);
  });
});

describe("maximise", () => {
  it.each([
    { before: true, answer: false, command: "window:unmaximize" },
    { before: false, answer: true, command: "window:maximize" },
  ])("maximizeToggle from maximised=$before answers $answer", async ({ before, answer, command }) => {
    const host = new FakeHost();
    host.maximized = before;
    page({ host });
    expect(await desktopBridge.maximizeToggle()).toBe(answer);
    expect(host.maximized).toBe(answer);
    expect(host.commands()).toEqual(["window:is_maximized", command]);
  });

  it("onMaximizeChange reports the window state after every resize", async () => {
    const host = new FakeHost();
    page({ host });
    const seen: boolean[] = [];
    const stop = desktopBridge.onMaximizeChange((m) => seen.push(m));
    await settle();
    host.maximized = true;
    host.deliver(RESIZED_EVENT, { width: 1920, height: 1040 });
    await settle();
    host.fail("window:is_maximized");
    host.deliver(RESIZED_EVENT, { width: 800, height: 600 });
    await settle();
    host.on("window:is_maximized", () => false);
    host.deliver(RESIZED_EVENT, { width: 800, height: 600 });
    await settle();
    expect(seen).toEqual([true, false]);
    stop();
    expect(host.listenerCount(RESIZED_EVENT)).toBe(0);
  });
});

describe("cancel-safe subscriptions", () => {
  const subscriptions = [
    {
      name: "onMaximizeChange",
      event: RESIZED_EVENT,
      subscribe: (cb: () => void) => desktopBridge.onMaximizeChange(cb),
    },
    {
      name: "onOverlayCommand",
      event: OVERLAY_COMMAND_EVENT,
      subscribe: (cb: () => void) => desktopBridge.onOverlayCommand(cb),
    },
  ];

  it.each(subscriptions)("$name: unsubscribing before the subscription completes leaves none live", async ({ event, subscribe }) => {
    const host = new FakeHost();
    page({ host });
    const callback = vi.fn();
    const stop = subscribe(callback);
    stop();
    await settle();
    expect(host.listenerCount(event)).toBe(0);
    host.deliver(event, { action: "answer" });
    await settle();
    expect(callback).not.toHaveBeenCalled();
    stop();
  });

  it.each(subscriptions)("$name: a failed subscription still gives a working unsubscribe", async ({ subscribe }) => {
    const host = new FakeHost();
    host.listen = () => {
      throw new Error("listen refused");
    };
    page({ host });
    const stop = subscribe(vi.fn());
    await settle();
    expect(() => stop()).not.toThrow();
  });

  it.each(subscriptions)("$name: outside the host answers a no-op unsubscribe", ({ subscribe }) => {
    page({});
    expect(() => subscribe(vi.fn())()).not.toThrow();
  });
});

describe("overlay commands", () => {
  it("are emitted to the overlay window and reach its listeners", async () => {
    const host = new FakeHost();
    page({ host });
    const received: unknown[] = [];
    const stop = desktopBridge.onOverlayCommand((c) => received.push(c));
    await settle();
    await desktopBridge.emitOverlayCommand({ action: "scroll", delta: 120 });
    expect(host.calls).toEqual([
      { cmd: "event:emit_to", args: { target: "overlay", event: "movra-overlay-command", payload: { action: "scroll", delta: 120 } } },
    ]);
    host.deliver(OVERLAY_COMMAND_EVENT, { action: "answer" });
    expect(received).toEqual([{ action: "answer" }]);
    stop();
    expect(LIVE_OVERLAY_READY_EVENT).toBe("movra-live-overlay-ready");
  });
});

describe("window actions", () => {
  it.each([
    ["large", 1440, 860],
    ["medium", 1220, 760],
    ["compact", 980, 700],
  ] as const)("setWindowPreset(%s) sizes the window to %sx%s and centres it", async (preset, width, height) => {
    const host = new FakeHost();
    page({ host });
    await desktopBridge.setWindowPreset(preset);
    expect(host.calls).toEqual([
      { cmd: "window:set_size", args: { width, height } },
      { cmd: "window:center", args: {} },
    ]);
  });

  it("setAlwaysOnTop sets the window and then asks for the native topmost band", async () => {
    const host = new FakeHost().fail("window:set_always_on_top");
    page({ host });
    await desktopBridge.setAlwaysOnTop(true);
    expect(host.calls).toEqual([
      { cmd: "window:set_always_on_top", args: { enabled: true } },
      { cmd: "set_overlay_topmost", args: { enabled: true } },
    ]);
  });

  it("resize starts a native drag only for the eight edge names", async () => {
    const host = new FakeHost();
    page({ host });
    await desktopBridge.resize("se");
    await desktopBridge.resize("middle" as never);
    expect(host.calls).toEqual([{ cmd: "window:start_resize_dragging", args: { direction: "se" } }]);
  });
});

describe("failures turn into neutral answers", () => {
  // Each operation against a host that rejects every command, and against no host at all.
  const operations: Array<[string, () => Promise<unknown>, unknown]> = [
    ["isCaptureProtectionDegraded", () => desktopBridge.isCaptureProtectionDegraded(), false],
    ["isMaximized", () => desktopBridge.isMaximized(), false],
    ["maximizeToggle", () => desktopBridge.maximizeToggle(), false],
    ["captureScreenshot", () => desktopBridge.captureScreenshot(), null],
    ["setAlwaysOnTop", () => desktopBridge.setAlwaysOnTop(true), undefined],
    ["setStealthMode", () => desktopBridge.setStealthMode(true), undefined],
    ["setMacDockVisible", () => desktopBridge.setMacDockVisible(false), undefined],
    ["minimize", () => desktopBridge.minimize(), undefined],
    ["close", () => desktopBridge.close(), undefined],
    ["resize", () => desktopBridge.resize("n"), undefined],
    ["setWindowPreset", () => desktopBridge.setWindowPreset("medium"), undefined],
    ["emitOverlayCommand", () => desktopBridge.emitOverlayCommand({ action: "hide" }), undefined],
    ["openLiveOverlayWindows", () => desktopBridge.openLiveOverlayWindows(), false],
    ["isOverlayOpen", () => desktopBridge.isOverlayOpen(), false],
    ["setLiveOverlayMode", () => desktopBridge.setLiveOverlayMode("coding"), undefined],
    ["snapshotAndHide", () => desktopBridge.snapshotAndHide(), undefined],
    ["restoreOverlayBounds", () => desktopBridge.restoreOverlayBounds(), undefined],
    ["setOverlayVisibility", () => desktopBridge.setOverlayVisibility(true), undefined],
    ["setOverlayMousePassthrough", () => desktopBridge.setOverlayMousePassthrough(true), undefined],
    ["nudgeLiveOverlay", () => desktopBridge.nudgeLiveOverlay(4, 4), undefined],
    ["snapOverlay", () => desktopBridge.snapOverlay("top"), undefined],
    ["reassertOverlayPresence", () => desktopBridge.reassertOverlayPresence(true), undefined],
    ["hideMainWindow", () => desktopBridge.hideMainWindow(), undefined],
    ["waitForLiveOverlayReady", () => desktopBridge.waitForLiveOverlayReady(0), undefined],
    ["closeLiveOverlayWindows", () => desktopBridge.closeLiveOverlayWindows(), undefined],
  ];

  it.each(operations)("%s in a failing host", async (_name, run, neutral) => {
    page({ host: new FakeHost().failEverything() });
    await expect(run()).resolves.toBe(neutral);
  });

  it.each(operations)("%s outside the host", async (_name, run, neutral) => {
    page({});
    await expect(run()).resolves.toBe(neutral);
  });

  it("a command rejected for a missing argument is swallowed", async () => {
    const host = new FakeHost();
    page({ host });
    await expect(desktopBridge.setStealthMode(undefined as never)).resolves.toBeUndefined();
    expect(host.calls).toEqual([{ cmd: "set_stealth_mode", args: { enabled: undefined } }]);
  });
});

describe("captureScreenshot", () => {
  it("answers the host's data URL", async () => {
    page({ host: new FakeHost().on("capture_screenshot", () => "data:image/jpeg;base64,AAAA") });
    expect(await desktopBridge.captureScreenshot()).toBe("data:image/jpeg;base64,AAAA");
  });

  it("asks a host that says it captures, whatever its user agent", async () => {
    const host = new FakeHost().on("capture_screenshot", () => "data:image/jpeg;base64,AAAA");
    host.platform = "linux";
    page({ host, userAgent: LINUX_UA });
    expect(await desktopBridge.captureScreenshot()).toBe("data:image/jpeg;base64,AAAA");
  });

  it.each([
    ["says it cannot capture", { screenshot: false }],
    ["does not say", undefined],
  ])("does not ask a host that %s", async (_name, capabilities) => {
    const host = new FakeHost().on("capture_screenshot", () => "data:image/jpeg;base64,AAAA");
    host.capabilities = capabilities;
    page({ host, userAgent: WINDOWS_UA });
    expect(await desktopBridge.captureScreenshot()).toBeNull();
    expect(host.calls).toEqual([]);
  });

  it("logs a failed capture as a warning and answers null", async () => {
    page({ host: new FakeHost().fail("capture_screenshot", "BitBlt: access denied") });
    expect(await desktopBridge.captureScreenshot()).toBeNull();
    expect(warnings).toHaveBeenCalledWith("Screenshot capture unavailable:", expect.objectContaining({ message: "BitBlt: access denied" }));
  });
});

describe("openExternal in the host", () => {
  const URL = "https://example.com/login?source=desktop";
  const failed = ["Failed to open the system browser:"];
  const cases = [
    { name: "the opener works", opener: true, popup: "window", answer: true, logs: [] },
    { name: "the opener fails, a new context opens", opener: false, popup: "window", answer: true, logs: failed },
    { name: "the opener fails, no new context", opener: false, popup: "null", answer: false, logs: failed },
    { name: "the opener fails, window.open throws", opener: false, popup: "throw", answer: false, logs: failed },
  ];

  it.each(cases)("$name", async ({ opener, popup, answer, logs }) => {
    const host = new FakeHost();
    host.on("opener:open_url", () => {
      if (!opener) throw new Error("no default handler");
    });
    const w = page({ host });
    const context = openedContext();
    w.open.mockImplementation(() => {
      if (popup === "throw") throw new Error("blocked");
      return popup === "window" ? context : null;
    });

    expect(await desktopBridge.openExternal(URL)).toBe(answer);

    // One ask of the host's opener: it has no second name to try.
    expect(host.calls).toEqual([{ cmd: "opener:open_url", args: { url: URL } }]);
    expect(errors.mock.calls.map((c: unknown[]) => c[0])).toEqual(logs);
    expect(w.open).toHaveBeenCalledTimes(opener ? 0 : 1);
    if (!opener && popup === "window") expect(context).toEqual({ opener: null, location: { href: URL } });
    expect(w.location.assign).not.toHaveBeenCalled();
  });
});

describe("openExternal in a plain browser", () => {
  it("opens a new context cut off from this page and leaves the page where it is", async () => {
    const w = page({});
    const context = openedContext();
    w.open.mockReturnValue(context);
    expect(await desktopBridge.openExternal("https://example.com/help")).toBe(true);
    expect(context).toEqual({ opener: null, location: { href: "https://example.com/help" } });
    expect(w.location.assign).not.toHaveBeenCalled();
  });

  it("navigates this page when no new context can be opened", async () => {
    const w = page({});
    expect(await desktopBridge.openExternal("https://example.com/help")).toBe(true);
    expect(w.location.assign).toHaveBeenCalledWith("https://example.com/help");
  });
});
