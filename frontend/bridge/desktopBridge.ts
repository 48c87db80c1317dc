// Every window-related use of the host goes through desktopBridge. None of its operations
// rejects or throws: a failure becomes a neutral answer, so the same pages also run in a
// plain browser, where each operation degrades to a harmless default.

import {
  currentWindow,
  emitTo,
  invoke,
  isHost,
  listen,
  openUrl,
  RESIZED_EVENT,
  type ResizeDirection,
  type Unlisten,
} from "./host";

/** Sent by the overlay page once it has rendered. */
export const LIVE_OVERLAY_READY_EVENT = "movra-live-overlay-ready";
/** Carries overlay commands to the window labelled "overlay". */
export const OVERLAY_COMMAND_EVENT = "movra-overlay-command";

export const OVERLAY_LABEL = "overlay";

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

/** Runs a host action and ignores its failure. */
async function attempt(action: () => Promise<unknown>): Promise<void> {
  try {
    await action();
  } catch {
    // Not available here: the caller has nothing to do about it.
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
    return isHost() && (isWindowsUserAgent() || isMacUserAgent());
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
