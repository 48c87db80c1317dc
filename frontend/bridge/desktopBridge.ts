// Every window-related use of the host goes through desktopBridge. None of its operations
// rejects or throws: a failure becomes a neutral answer, so the same pages also run in a
// plain browser, where each operation degrades to a harmless default.

import {
  createWindow,
  currentLabel,
  currentWindow,
  emitTo,
  findWindow,
  getHost,
  invoke,
  isHost,
  listen,
  openUrl,
  RESIZED_EVENT,
  windowByLabel,
  windowExists,
  type ResizeDirection,
  type Unlisten,
  type WindowHandle,
} from "./host";
import {
  creationPosition,
  isNudge,
  isOverlayMode,
  nudgeTarget,
  OVERLAY_MODE_SIZES,
  restoreTarget,
  snapPosition,
  snapshotBounds,
  workAreaFromMonitor,
  type OverlayBounds,
  type OverlayMode,
  type WorkArea,
} from "./overlayGeometry";

export { OVERLAY_MODE_SIZES, type OverlayMode, type SnapEdge } from "./overlayGeometry";

/** Sent by the overlay page once it has rendered. */
export const LIVE_OVERLAY_READY_EVENT = "movra-live-overlay-ready";
/** Carries overlay commands to the window labelled "overlay". */
export const OVERLAY_COMMAND_EVENT = "movra-overlay-command";

export const OVERLAY_LABEL = "overlay";
export const MAIN_LABEL = "main";
/** Sent to "main" when the overlay hands control back; payload {screen}. */
export const DESKTOP_NAVIGATE_EVENT = "movra-desktop-navigate";

// Labels of the earlier two-window overlay. Nothing creates them any more, but an old
// session may have left one behind, so every overlay clean-up closes them as well.
const LEGACY_OVERLAY_LABELS = ["overlay-header", "overlay-panel"] as const;

const OVERLAY_URL = "/desktop?overlay=overlay";
const TRANSPARENT = "#00000000";
const OVERLAY_MIN_SIZE = { width: 480, height: 320 };
const MODE_MIN_SIZE = { width: 200, height: 120 };

// A closed window can linger in the host's table for a moment; wait for it to go.
const STALE_CLOSE_TRIES = 30;
const STALE_CLOSE_INTERVAL_MS = 50;
/** How long creation may take before the host's window table decides the outcome. */
export const OVERLAY_CREATE_LIMIT_MS = 4000;
/** How long the ready listener outlives the time limit, for an event already on its way. */
const READY_LISTEN_GRACE_MS = 120;
/** The wait used instead when no listener can be attached at all. */
const READY_BLIND_WAIT_MS = 800;

/** An overlay command: an `action` and at most one further member. */
export interface OverlayCommand {
  action: string;
  [member: string]: unknown;
}

export type WindowPreset = "large" | "medium" | "compact";

/** Logical pixels. */
export const WINDOW_PRESETS: Readonly<Record<WindowPreset, { width: number; height: number }>> = {
  large: { width: 1440, height: 860 },
  medium: { width: 1220, height: 760 },
  compact: { width: 980, height: 700 },
};

export type ResizeEdge = ResizeDirection;
const RESIZE_EDGES: readonly ResizeEdge[] = ["n", "s", "e", "w", "ne", "nw", "se", "sw"];

const MIN_OPACITY = 0.2;
const MAX_OPACITY = 1;

function userAgent(): string {
  return typeof navigator === "undefined" ? "" : (navigator.userAgent ?? "");
}

export function isMacUserAgent(): boolean {
  return /mac/i.test(userAgent());
}

export function isWindowsUserAgent(): boolean {
  return /windows/i.test(userAgent());
}

/**
 * Stops the overlay's global shortcuts before the overlay closes. The shortcut module
 * registers the real one; until then there is nothing to stop.
 */
export type OverlayShortcutStop = () => unknown;
let stopOverlayShortcuts: OverlayShortcutStop = () => {};

/** Registers what closeLiveOverlayWindows calls first; null puts back the no-op. */
export function setOverlayShortcutStop(stop: OverlayShortcutStop | null): void {
  stopOverlayShortcuts = stop ?? (() => {});
}

// Bounds saved by snapshotAndHide in this page; another window's page has its own.
let savedOverlayBounds: OverlayBounds | null = null;
// Counts overlay openings, so a creation that completes after its opener gave up only
// removes its own window, never one a later opening made.
let overlayOpenings = 0;

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Runs a host action and ignores its failure. */
async function attempt(action: () => Promise<unknown>): Promise<void> {
  try {
    await action();
  } catch {
    // Not available here: the caller has nothing to do about it.
  }
}

/** The host's answer, or null when it has none. */
async function readOrNull<T>(read: () => Promise<T>): Promise<T | null> {
  try {
    return (await read()) ?? null;
  } catch {
    return null;
  }
}

async function setDockVisible(visible: boolean): Promise<void> {
  await attempt(() => invoke("set_macos_dock_visible", { visible }));
}

async function findOrNull(label: string): Promise<WindowHandle | null> {
  return readOrNull(() => findWindow(label));
}

async function closeIfPresent(label: string): Promise<void> {
  const win = await findOrNull(label);
  if (win) await attempt(() => win.close());
}

/** The work area of the calling window's monitor, or the fallback area. */
async function callingWorkArea(): Promise<WorkArea> {
  return workAreaFromMonitor(await readOrNull(() => currentWindow().currentMonitor()));
}

type CreationOutcome = "created" | "failed" | "timeout";

function raceCreation(creation: Promise<unknown>): Promise<CreationOutcome> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve("timeout"), OVERLAY_CREATE_LIMIT_MS);
    creation.then(
      () => {
        clearTimeout(timer);
        resolve("created");
      },
      () => {
        clearTimeout(timer);
        resolve("failed");
      },
    );
  });
}

async function prepareCreatedOverlay(): Promise<void> {
  const overlay = windowByLabel(OVERLAY_LABEL);
  await setDockVisible(false);
  await attempt(() => overlay.setResizable(false));
  await attempt(() => overlay.setAlwaysOnTop(true));
  await attempt(() => overlay.setSkipTaskbar(true));
  await attempt(() => overlay.setVisibleOnAllWorkspaces(true));
  await attempt(() => overlay.setShadow(false));
  await attempt(() => overlay.setBackgroundColor(TRANSPARENT));
}

function attemptSync(fn: () => void): void {
  try {
    fn();
  } catch {
    // The host forgot the listener already.
  }
}

/**
 * Subscribes without waiting and returns the cancel function at once. The subscription
 * completes later; when it arrives after cancel, it is dropped on arrival, so a caller
 * that unsubscribes early (an unmounting component) never leaves a live listener behind.
 */
export function subscribeCancelSafe(subscribe: () => Promise<Unlisten>): () => void {
  let cancelled = false;
  let unlisten: Unlisten | null = null;
  const drop = (fn: Unlisten) => {
    try {
      fn();
    } catch {
      // The host forgot the listener already.
    }
  };
  void subscribe().then(
    (fn) => {
      if (cancelled) drop(fn);
      else unlisten = fn;
    },
    () => {},
  );
  return () => {
    if (cancelled) return;
    cancelled = true;
    if (unlisten) {
      drop(unlisten);
      unlisten = null;
    }
  };
}

/**
 * Opens the URL in a new browsing context and tells whether one came back. The "noopener"
 * window feature would make window.open answer null even when the tab opened, hiding a
 * blocked popup; an empty context with its opener cut off keeps the same isolation.
 */
function openInNewBrowsingContext(url: string): boolean {
  const opened = window.open("", "_blank");
  if (!opened) return false;
  opened.opener = null;
  opened.location.href = url;
  return true;
}

export const desktopBridge = {
  isDesktop(): boolean {
    return isHost();
  },

  isScreenshotCaptureSupported(): boolean {
    // The Linux host captures through X11; elsewhere the user agent names the platform.
    const host = getHost();
    return host != null && (host.platform === "linux" || isWindowsUserAgent() || isMacUserAgent());
  },

  async getOpacity(): Promise<number> {
    // The host offers no window opacity; the overlay paints its own (see setOpacity).
    return 1;
  },

  async setOpacity(value: number): Promise<number> {
    if (!isHost()) return value;
    // The host has no window opacity to set: the overlay applies the clamped value itself.
    return Math.min(MAX_OPACITY, Math.max(MIN_OPACITY, value));
  },

  async setAlwaysOnTop(enabled: boolean): Promise<void> {
    if (!isHost()) return;
    await attempt(() => currentWindow().setAlwaysOnTop(enabled));
    await attempt(() => invoke("set_overlay_topmost", { enabled }));
  },

  async isCaptureProtectionDegraded(): Promise<boolean> {
    if (!isHost()) return false;
    try {
      return (await invoke("capture_protection_degraded")) === true;
    } catch {
      return false;
    }
  },

  async setStealthMode(enabled: boolean): Promise<void> {
    if (!isHost()) return;
    await attempt(() => invoke("set_stealth_mode", { enabled }));
  },

  async setMacDockVisible(visible: boolean): Promise<void> {
    if (!isHost()) return;
    await attempt(() => invoke("set_macos_dock_visible", { visible }));
  },

  /** Answers whether the URL was handed to something that opens it. */
  async openExternal(url: string): Promise<boolean> {
    if (!isHost()) {
      try {
        if (openInNewBrowsingContext(url)) return true;
        window.location.assign(url);
        return true;
      } catch {
        return false;
      }
    }
    try {
      await openUrl(url);
      return true;
    } catch (error) {
      console.error("Failed to open the system browser:", error);
    }
    try {
      await invoke("plugin:opener|open_url", { url });
      return true;
    } catch (error) {
      console.error("Browser opener fallback failed:", error);
    }
    try {
      return openInNewBrowsingContext(url);
    } catch {
      return false;
    }
  },

  async minimize(): Promise<void> {
    if (!isHost()) return;
    await attempt(() => currentWindow().minimize());
  },

  async isMaximized(): Promise<boolean> {
    if (!isHost()) return false;
    try {
      return (await currentWindow().isMaximized()) === true;
    } catch {
      return false;
    }
  },

  /** Answers whether the window is maximised afterwards. */
  async maximizeToggle(): Promise<boolean> {
    if (!isHost()) return false;
    try {
      const win = currentWindow();
      if ((await win.isMaximized()) === true) {
        await win.unmaximize();
        return false;
      }
      await win.maximize();
      return true;
    } catch {
      return false;
    }
  },

  onMaximizeChange(callback: (maximized: boolean) => void): () => void {
    if (!isHost()) return () => {};
    const win = currentWindow();
    return subscribeCancelSafe(() =>
      listen(RESIZED_EVENT, () => {
        win.isMaximized().then(
          (maximized) => callback(maximized === true),
          () => {},
        );
      }),
    );
  },

  async close(): Promise<void> {
    if (!isHost()) return;
    await attempt(() => currentWindow().close());
  },

  /** A JPEG data URL of the primary display, or null when there is none to be had. */
  async captureScreenshot(): Promise<string | null> {
    if (!desktopBridge.isScreenshotCaptureSupported()) return null;
    try {
      const shot = await invoke("capture_screenshot");
      return typeof shot === "string" ? shot : null;
    } catch (error) {
      console.warn("Screenshot capture unavailable:", error);
      return null;
    }
  },

  /** Starts a native resize drag from the given edge of the current window. */
  async resize(edge: ResizeEdge): Promise<void> {
    if (!isHost() || !RESIZE_EDGES.includes(edge)) return;
    await attempt(() => currentWindow().startResizeDragging(edge));
  },

  async setWindowPreset(preset: WindowPreset): Promise<void> {
    if (!isHost() || !Object.hasOwn(WINDOW_PRESETS, preset)) return;
    const { width, height } = WINDOW_PRESETS[preset];
    await attempt(async () => {
      const win = currentWindow();
      await win.setSize(width, height);
      await win.center();
    });
  },

  /** Answers whether the overlay window was created. */
  async openLiveOverlayWindows(): Promise<boolean> {
    if (!isHost()) return false;
    const mac = isMacUserAgent();
    const opening = ++overlayOpenings;
    try {
      if (mac) await setDockVisible(false);
      for (const label of [...LEGACY_OVERLAY_LABELS, OVERLAY_LABEL]) await closeIfPresent(label);
      for (let i = 0; i < STALE_CLOSE_TRIES; i++) {
        if ((await readOrNull(() => windowExists(OVERLAY_LABEL))) !== true) break;
        await attempt(() => windowByLabel(OVERLAY_LABEL).close());
        await delay(STALE_CLOSE_INTERVAL_MS);
      }

      const area = await callingWorkArea();
      const size = OVERLAY_MODE_SIZES.full;
      const creation = createWindow(OVERLAY_LABEL, {
        title: " ",
        url: OVERLAY_URL,
        transparent: true,
        decorations: false,
        shadow: false,
        alwaysOnTop: true,
        skipTaskbar: true,
        contentProtected: true,
        resizable: false,
        backgroundColor: TRANSPARENT,
        // Hidden until its page has rendered; the launch flow shows it.
        visible: mac,
        width: size.width,
        height: size.height,
        minWidth: OVERLAY_MIN_SIZE.width,
        minHeight: OVERLAY_MIN_SIZE.height,
        ...creationPosition(area, size),
      });

      let opened: boolean;
      const outcome = await raceCreation(creation);
      if (outcome === "created") {
        await prepareCreatedOverlay();
        opened = true;
      } else if (outcome === "failed") {
        opened = false;
      } else {
        opened = (await readOrNull(() => windowExists(OVERLAY_LABEL))) === true;
        if (!opened) {
          // The caller is told there is no overlay; one that turns up later would be an
          // invisible window nobody closes.
          creation.then(
            () => {
              if (opening === overlayOpenings) void closeIfPresent(OVERLAY_LABEL);
            },
            () => {},
          );
        }
      }

      if (!opened) {
        await closeIfPresent(OVERLAY_LABEL);
        if (mac) await setDockVisible(true);
      }
      return opened;
    } catch {
      if (mac) await setDockVisible(true);
      return false;
    }
  },

  async isOverlayOpen(): Promise<boolean> {
    if (!isHost()) return false;
    return (await readOrNull(() => windowExists(OVERLAY_LABEL))) === true;
  },

  async setLiveOverlayMode(mode: OverlayMode): Promise<void> {
    if (!isHost() || !isOverlayMode(mode)) return;
    const overlay = await findOrNull(OVERLAY_LABEL);
    if (!overlay) return;
    // The creation minimum would keep the smaller modes from taking their size.
    await attempt(() => overlay.setMinSize(MODE_MIN_SIZE.width, MODE_MIN_SIZE.height));
    const { width, height } = OVERLAY_MODE_SIZES[mode];
    await attempt(() => overlay.setSize(width, height));
  },

  /** Remembers the overlay's bounds in this page, then shrinks it to the bar where it stands. */
  async snapshotAndHide(): Promise<void> {
    if (!isHost()) return;
    const overlay = await findOrNull(OVERLAY_LABEL);
    if (!overlay) return;
    const { scale } = await callingWorkArea();
    const size = await readOrNull(() => overlay.outerSize());
    const position = await readOrNull(() => overlay.outerPosition());
    const bounds = snapshotBounds(scale, size, position);
    if (bounds) savedOverlayBounds = bounds;
    const bar = OVERLAY_MODE_SIZES.stealth;
    await attempt(() => overlay.setSize(bar.width, bar.height));
  },

  async restoreOverlayBounds(): Promise<void> {
    if (!isHost()) return;
    const overlay = await findOrNull(OVERLAY_LABEL);
    if (!overlay) return;
    const { size, position } = restoreTarget(savedOverlayBounds);
    await attempt(() => overlay.setSize(size.width, size.height));
    if (position) await attempt(() => overlay.setPosition(position.x, position.y));
  },

  async setOverlayVisibility(visible: boolean): Promise<void> {
    if (!isHost()) return;
    const overlay = await findOrNull(OVERLAY_LABEL);
    if (!overlay) return;
    await attempt(() => (visible ? overlay.show() : overlay.hide()));
  },

  /** While on, clicks pass through the overlay to the window below. */
  async setOverlayMousePassthrough(on: boolean): Promise<void> {
    if (!isHost()) return;
    const overlay = await findOrNull(OVERLAY_LABEL);
    if (!overlay) return;
    await attempt(() => overlay.setIgnoreCursorEvents(on === true));
  },

  /** Moves the overlay by physical pixels. */
  async nudgeLiveOverlay(dx: number, dy: number): Promise<void> {
    if (!isHost() || !isNudge(dx, dy)) return;
    const overlay = await findOrNull(OVERLAY_LABEL);
    if (!overlay) return;
    const position = await readOrNull(() => overlay.outerPosition());
    const target = position && nudgeTarget(position, dx, dy);
    if (target) await attempt(() => overlay.setPosition(target.x, target.y, true));
  },

  /** "left", "right", "top" or "bottom"; anything else centres the overlay. */
  async snapOverlay(edge: string): Promise<void> {
    if (!isHost()) return;
    const overlay = await findOrNull(OVERLAY_LABEL);
    if (!overlay) return;
    const area = await callingWorkArea();
    const size = await readOrNull(() => overlay.outerSize());
    if (!size) return;
    const position = await readOrNull(() => overlay.outerPosition());
    const { x, y } = snapPosition(area, size, position, edge);
    if (Number.isFinite(x) && Number.isFinite(y)) await attempt(() => overlay.setPosition(x, y));
  },

  /** Keeps the overlay protected from capture and on top; the overlay page calls it repeatedly. */
  async reassertOverlayPresence(stealth: boolean): Promise<void> {
    if (!isHost()) return;
    if (isMacUserAgent()) await setDockVisible(false);
    const overlay = await findOrNull(OVERLAY_LABEL);
    if (overlay) {
      await attempt(() => overlay.setAlwaysOnTop(true));
      await attempt(() => overlay.setVisibleOnAllWorkspaces(true));
    }
    // Acts on the calling window: the overlay itself when its page calls.
    await attempt(() => invoke("prepare_overlay_window", { stealth, topmost: true }));
  },

  /** Hides the workspace window; from any other window it does nothing. */
  async hideMainWindow(): Promise<void> {
    if (!isHost()) return;
    if (isMacUserAgent()) await setDockVisible(false);
    if (currentLabel() !== MAIN_LABEL) return;
    await attempt(() => currentWindow().hide());
  },

  /** Resolves when the overlay says it has rendered, or at the time limit. */
  async waitForLiveOverlayReady(timeoutMs = 15000): Promise<void> {
    if (!isHost()) return;
    await new Promise<void>((resolve) => {
      let finished = false;
      let dropped = false;
      let unlisten: Unlisten | null = null;
      const finish = () => {
        if (finished) return;
        finished = true;
        clearTimeout(limit);
        resolve();
      };
      const drop = () => {
        dropped = true;
        const fn = unlisten;
        unlisten = null;
        if (fn) attemptSync(fn);
      };
      const limit = setTimeout(() => {
        finish();
        setTimeout(drop, READY_LISTEN_GRACE_MS);
      }, timeoutMs);
      listen(LIVE_OVERLAY_READY_EVENT, () => {
        finish();
        drop();
      }).then(
        (fn) => {
          if (dropped) attemptSync(fn);
          else unlisten = fn;
        },
        () => {
          // Nothing can tell us the overlay is ready: give it a short moment instead.
          clearTimeout(limit);
          setTimeout(finish, Math.min(READY_BLIND_WAIT_MS, timeoutMs));
        },
      );
    });
  },

  /** Hands control back to the workspace window on the given screen and closes the overlay. */
  async closeLiveOverlayWindows(screen = "history"): Promise<void> {
    if (!isHost()) return;
    await attempt(async () => stopOverlayShortcuts());
    const main = await findOrNull(MAIN_LABEL);
    if (main) {
      if (isMacUserAgent()) await setDockVisible(true);
      await attempt(() => emitTo(MAIN_LABEL, DESKTOP_NAVIGATE_EVENT, { screen }));
      await attempt(() => main.show());
      await attempt(() => main.focus());
    }
    const self = currentLabel();
    const overlayLabels: string[] = [OVERLAY_LABEL, ...LEGACY_OVERLAY_LABELS];
    for (const label of overlayLabels) {
      if (label !== self) await closeIfPresent(label);
    }
    // Closing the calling window ends this page, so it goes last.
    if (self != null && overlayLabels.includes(self)) await attempt(() => currentWindow().close());
  },

  async emitOverlayCommand(command: OverlayCommand): Promise<void> {
    if (!isHost()) return;
    await attempt(() => emitTo(OVERLAY_LABEL, OVERLAY_COMMAND_EVENT, command));
  },

  onOverlayCommand(callback: (command: OverlayCommand) => void): () => void {
    if (!isHost()) return () => {};
    return subscribeCancelSafe(() => listen<OverlayCommand>(OVERLAY_COMMAND_EVENT, callback));
  },
};

export type DesktopBridge = typeof desktopBridge;
