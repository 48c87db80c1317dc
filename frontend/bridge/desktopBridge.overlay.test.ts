import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeDesktop } from "../tests/fakeDesktop";
import { FakeHost, settle } from "../tests/fakeHost";
import { desktopBridge, LIVE_OVERLAY_READY_EVENT, setOverlayShortcutStop } from "./desktopBridge";

const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/120.0";
const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

function page(host: FakeHost, userAgent = WINDOWS_UA): void {
  vi.stubGlobal("window", { __MOVRA__: host });
  vi.stubGlobal("navigator", { userAgent });
}

/** A host whose calling window is `label`, with a window table behind it. */
function desktop(label = "main", options?: ConstructorParameters<typeof FakeDesktop>[1], userAgent?: string) {
  const host = new FakeHost(label);
  const screen = new FakeDesktop(host, options);
  page(host, userAgent);
  return { host, screen };
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setOverlayShortcutStop(null);
});

describe("openLiveOverlayWindows", () => {
  it("closes a stale overlay first, waiting until it is really gone, then creates a hidden one centred in the work area", async () => {
    const { host, screen } = desktop("main", { scale: 2, workArea: { x: 0, y: 0, width: 3840, height: 2080 } });
    screen.add("overlay-panel").add("overlay");
    screen.stubbornCloses = 2;

    expect(await desktopBridge.openLiveOverlayWindows()).toBe(true);

    const creates = host.calls.filter((c) => c.cmd === "window:create");
    expect(creates).toEqual([
      {
        cmd: "window:create",
        args: {
          label: "overlay",
          options: {
            title: " ",
            url: "/desktop?overlay=overlay",
            transparent: true,
            decorations: false,
            shadow: false,
            alwaysOnTop: true,
            skipTaskbar: true,
            contentProtected: true,
            resizable: false,
            backgroundColor: "#00000000",
            visible: false,
            width: 1040,
            height: 560,
            minWidth: 480,
            minHeight: 320,
            x: 440,
            y: 240,
          },
        },
      },
    ]);
    const beforeCreate = host.calls.slice(0, host.commands().indexOf("window:create"));
    const closed = beforeCreate.filter((c) => c.cmd === "window:close").map((c) => c.args.label);
    expect(closed).toEqual(["overlay-panel", "overlay", "overlay", "overlay"]);
    expect(screen.windows.has("overlay-panel")).toBe(false);
    expect(screen.overlay()).toMatchObject({ width: 2080, height: 1120, x: 880, y: 480, visible: false });

    const afterCreate = host.calls.slice(host.commands().indexOf("window:create") + 1);
    expect(afterCreate.map((c) => c.cmd)).toEqual([
      "set_macos_dock_visible",
      "window:set_resizable",
      "window:set_always_on_top",
      "window:set_skip_taskbar",
      "window:set_visible_on_all_workspaces",
      "window:set_shadow",
      "window:set_background_color",
    ]);
    expect(afterCreate.slice(1).every((c) => c.args.label === "overlay")).toBe(true);
  });

  it("creates on the fallback work area when the monitor tells nothing", async () => {
    const { host } = desktop("main", { workArea: null });
    expect(await desktopBridge.openLiveOverlayWindows()).toBe(true);
    const create = host.calls.find((c) => c.cmd === "window:create")!;
    expect(create.args.options).toMatchObject({ x: 200, y: 170 });
  });

  it("cleans up after a creation that fails half-way, and on a Mac shows the dock icon again", async () => {
    const { host, screen } = desktop("main", undefined, MAC_UA);
    host.on("window:create", () => {
      screen.add("overlay");
      throw new Error("webview creation failed");
    });
    expect(await desktopBridge.openLiveOverlayWindows()).toBe(false);
    expect(screen.overlay()).toBeUndefined();
    const dock = host.calls.filter((c) => c.cmd === "set_macos_dock_visible").map((c) => c.args.visible);
    expect(dock).toEqual([false, true]);
    expect(host.calls.find((c) => c.cmd === "window:create")!.args.options).toMatchObject({ visible: true });
  });

  it.each([
    { name: "no window after 4000 ms answers false", appears: false, answer: false },
    { name: "a window that exists after 4000 ms answers true", appears: true, answer: true },
  ])("$name", async ({ appears, answer }) => {
    vi.useFakeTimers();
    const { host, screen } = desktop();
    screen.createMode = "hang";
    const opened = desktopBridge.openLiveOverlayWindows();
    await vi.advanceTimersByTimeAsync(3999);
    expect(host.commands().at(-1)).toBe("window:create");
    if (appears) screen.add("overlay");
    await vi.advanceTimersByTimeAsync(1);
    expect(await opened).toBe(answer);
    expect(screen.windows.has("overlay")).toBe(answer);
  });

  it("removes an overlay whose creation completes after the opener gave up", async () => {
    vi.useFakeTimers();
    const { screen } = desktop();
    screen.createMode = "hang";
    const opened = desktopBridge.openLiveOverlayWindows();
    await vi.advanceTimersByTimeAsync(4000);
    expect(await opened).toBe(false);
    screen.settleCreation();
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.overlay()).toBeUndefined();
  });
});

describe("overlay geometry through the host", () => {
  it("snapshotAndHide shrinks to the bar in place and restoreOverlayBounds puts it back", async () => {
    const { screen } = desktop("overlay", { scale: 2, workArea: { x: 0, y: 0, width: 3840, height: 2080 } });
    screen.add("overlay", { width: 2080, height: 1120, x: 300, y: 160 });

    await desktopBridge.snapshotAndHide();
    expect(screen.overlay()).toMatchObject({ width: 760, height: 128, x: 300, y: 160 });
    await desktopBridge.nudgeLiveOverlay(40, -20);
    expect(screen.overlay()).toMatchObject({ x: 340, y: 140 });

    await desktopBridge.restoreOverlayBounds();
    expect(screen.overlay()).toMatchObject({ width: 2080, height: 1120, x: 300, y: 160 });
    // The saved bounds stay for the next restore.
    await desktopBridge.snapOverlay("left");
    await desktopBridge.restoreOverlayBounds();
    expect(screen.overlay()).toMatchObject({ x: 300, y: 160 });
  });

  it("restoreOverlayBounds without a snapshot sets the full size and keeps the position", async () => {
    vi.resetModules();
    const fresh = (await import("./desktopBridge")).desktopBridge;
    const { screen } = desktop("overlay");
    screen.add("overlay", { width: 380, height: 64, x: 500, y: 30 });
    await fresh.restoreOverlayBounds();
    expect(screen.overlay()).toMatchObject({ width: 1040, height: 560, x: 500, y: 30 });
  });

  it.each([
    ["right", { x: 868, y: 50 }],
    ["bottom", { x: 100, y: 468 }],
    ["left", { x: 12, y: 50 }],
    ["top", { x: 100, y: 12 }],
    ["somewhere", { x: 440, y: 240 }],
  ])("snapOverlay(%s) on a 1920 x 1040 work area", async (edge, expected) => {
    const { screen } = desktop("overlay");
    screen.add("overlay", { width: 1040, height: 560, x: 100, y: 50 });
    await desktopBridge.snapOverlay(edge);
    expect(screen.overlay()).toMatchObject(expected);
  });

  it("snapOverlay uses the 1440 x 900 fallback when the monitor gives nothing", async () => {
    const { screen } = desktop("overlay", { workArea: null });
    screen.add("overlay", { width: 1040, height: 560, x: 0, y: 0 });
    await desktopBridge.snapOverlay("right");
    expect(screen.overlay()).toMatchObject({ x: 388, y: 0 });
  });

  it.each([
    ["stealth", 380, 64],
    ["coding", 600, 420],
    ["full", 1040, 560],
  ] as const)("setLiveOverlayMode(%s) lowers the minimum and sizes %sx%s", async (mode, width, height) => {
    const { screen } = desktop("overlay");
    screen.add("overlay", { width: 10, height: 10 });
    await desktopBridge.setLiveOverlayMode(mode);
    expect(screen.overlay()).toMatchObject({ width, height, minWidth: 200, minHeight: 120 });
  });

  it("visibility and mouse passthrough act on the overlay, not the calling window", async () => {
    const { screen } = desktop("main");
    screen.add("overlay", { visible: false });
    await desktopBridge.setOverlayVisibility(true);
    await desktopBridge.setOverlayMousePassthrough(true);
    expect(screen.overlay()).toMatchObject({ visible: true, ignoreCursor: true });
    await desktopBridge.setOverlayMousePassthrough(false);
    await desktopBridge.setOverlayVisibility(false);
    expect(screen.overlay()).toMatchObject({ visible: false, ignoreCursor: false });
    expect(screen.windows.get("main")).toMatchObject({ visible: true, ignoreCursor: false });
  });
});

describe("bad input and a missing overlay move nothing", () => {
  const operations: Array<[string, () => Promise<unknown>]> = [
    ["setLiveOverlayMode", () => desktopBridge.setLiveOverlayMode("full")],
    ["snapshotAndHide", () => desktopBridge.snapshotAndHide()],
    ["restoreOverlayBounds", () => desktopBridge.restoreOverlayBounds()],
    ["setOverlayVisibility", () => desktopBridge.setOverlayVisibility(true)],
    ["setOverlayMousePassthrough", () => desktopBridge.setOverlayMousePassthrough(true)],
    ["nudgeLiveOverlay", () => desktopBridge.nudgeLiveOverlay(5, 5)],
    ["snapOverlay", () => desktopBridge.snapOverlay("left")],
  ];

  it.each(operations)("%s without an overlay only looks", async (_name, run) => {
    const { host, screen } = desktop("main");
    const before = structuredClone(screen.windows.get("main"));
    await expect(run()).resolves.toBeUndefined();
    expect(host.commands().every((c) => c === "window:exists" || c === "window:current_monitor")).toBe(true);
    expect(screen.windows.get("main")).toEqual(before);
    expect(await desktopBridge.isOverlayOpen()).toBe(false);
  });

  it.each([
    ["an unknown mode", () => desktopBridge.setLiveOverlayMode("huge" as never)],
    ["a NaN nudge", () => desktopBridge.nudgeLiveOverlay(Number.NaN, 5)],
    ["a string nudge", () => desktopBridge.nudgeLiveOverlay("5" as never, 1)],
    ["a zero nudge", () => desktopBridge.nudgeLiveOverlay(0, 0)],
  ])("%s leaves the overlay where it is", async (_name, run) => {
    const { host, screen } = desktop("overlay");
    screen.add("overlay", { width: 1040, height: 560, x: 100, y: 50 });
    await expect(run()).resolves.toBeUndefined();
    expect(screen.overlay()).toMatchObject({ width: 1040, height: 560, x: 100, y: 50 });
    expect(host.calls).toEqual([]);
  });
});

describe("presence and hand-over between the windows", () => {
  it("reassertOverlayPresence keeps the overlay on top and prepares the calling window, ignoring the refused workspace call", async () => {
    const { host, screen } = desktop("overlay");
    screen.add("overlay");
    await desktopBridge.reassertOverlayPresence(true);
    expect(host.calls.filter((c) => c.cmd !== "window:exists")).toEqual([
      { cmd: "window:set_always_on_top", args: { enabled: true, label: "overlay" } },
      { cmd: "window:set_visible_on_all_workspaces", args: { enabled: true, label: "overlay" } },
      { cmd: "prepare_overlay_window", args: { stealth: true, topmost: true } },
    ]);
  });

  it.each([
    ["main", false],
    ["overlay", true],
  ])("hideMainWindow called from %s", async (label, mainStaysVisible) => {
    const { screen } = desktop(label);
    screen.add("main", { visible: true });
    await desktopBridge.hideMainWindow();
    expect(screen.windows.get("main")!.visible).toBe(mainStaysVisible);
  });

  it("closeLiveOverlayWindows from the overlay stops the shortcuts, brings main back on history and closes itself last", async () => {
    const { host, screen } = desktop("overlay");
    screen.add("main", { visible: false }).add("overlay-header");
    const order: string[] = [];
    setOverlayShortcutStop(async () => {
      await settle();
      order.push(`shortcuts stopped before ${host.calls.length} calls`);
    });

    await desktopBridge.closeLiveOverlayWindows();

    expect(order).toEqual(["shortcuts stopped before 0 calls"]);
    const acting = host.calls.filter((c) => c.cmd !== "window:exists");
    expect(acting).toEqual([
      { cmd: "event:emit_to", args: { target: "main", event: "movra-desktop-navigate", payload: { screen: "history" } } },
      { cmd: "window:show", args: { label: "main" } },
      { cmd: "window:focus", args: { label: "main" } },
      { cmd: "window:close", args: { label: "overlay-header" } },
      { cmd: "window:close", args: {} },
    ]);
    expect([...screen.windows.keys()]).toEqual(["main"]);
    expect(screen.windows.get("main")!.visible).toBe(true);
  });

  it("closeLiveOverlayWindows from main closes the overlay and keeps going past a failing stop hook and navigation", async () => {
    const { host, screen } = desktop("main");
    screen.add("overlay");
    host.fail("event:emit_to");
    setOverlayShortcutStop(() => {
      throw new Error("shortcuts already gone");
    });
    await desktopBridge.closeLiveOverlayWindows("settings");
    expect(host.calls.find((c) => c.cmd === "event:emit_to")!.args.payload).toEqual({ screen: "settings" });
    expect([...screen.windows.keys()]).toEqual(["main"]);
  });
});

describe("waitForLiveOverlayReady", () => {
  it("resolves on the ready event and drops its listener", async () => {
    const host = new FakeHost();
    page(host);
    let done = false;
    const waiting = desktopBridge.waitForLiveOverlayReady(1800).then(() => (done = true));
    await settle();
    expect(done).toBe(false);
    host.deliver(LIVE_OVERLAY_READY_EVENT);
    await waiting;
    expect(host.listenerCount(LIVE_OVERLAY_READY_EVENT)).toBe(0);
  });

  it("resolves at the time limit and drops the listener 120 ms later", async () => {
    vi.useFakeTimers();
    const host = new FakeHost();
    page(host);
    let done = false;
    void desktopBridge.waitForLiveOverlayReady(1800).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1799);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    expect(host.listenerCount(LIVE_OVERLAY_READY_EVENT)).toBe(1);
    await vi.advanceTimersByTimeAsync(120);
    expect(host.listenerCount(LIVE_OVERLAY_READY_EVENT)).toBe(0);
  });

  it.each([
    [15000, 800],
    [300, 300],
  ])("with a limit of %s ms and no way to subscribe, waits %s ms", async (limit, waited) => {
    vi.useFakeTimers();
    const host = new FakeHost();
    host.listen = () => {
      throw new Error("listen refused");
    };
    page(host);
    let done = false;
    void desktopBridge.waitForLiveOverlayReady(limit).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(waited - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});
