// The live overlay window as the front end drives it: opening it hidden, waiting for its
// page, its size modes, snapping and nudging, shrinking to the bar and back, and handing
// control back to the workspace window when it closes.

import {
  createWindow,
  currentLabel,
  currentWindow,
  emitTo,
  findWindow,
  invoke,
  listen,
  windowByLabel,
  windowExists,
  type Unlisten,
  type WindowHandle,
} from "./host";
import { attempt, guarded, readOrNull, unlistenQuietly } from "./guard";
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
import { DESKTOP_NAVIGATE_EVENT, LIVE_OVERLAY_READY_EVENT } from "./overlayEvents";
import { isMacUserAgent } from "./userAgent";
import { windowControls } from "./windowControls";
import { LEGACY_OVERLAY_LABELS, MAIN_LABEL, OVERLAY_LABEL } from "./windowLabels";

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

/**
 * Stops the overlay's global shortcuts before the overlay closes. The shortcut module
 * registers the real one; until then there is nothing to stop.
 */
export type OverlayShortcutStop = () => unknown;

// State of this page; another window's page has its own.
const state = {
  stopOverlayShortcuts: (() => {}) as OverlayShortcutStop,
  /** Bounds saved by snapshotAndHide. */
  savedBounds: null as OverlayBounds | null,
  /**
   * Counts overlay openings, so a creation that completes after its opener gave up only
   * removes its own window, never one a later opening made.
   */
  openings: 0,
};

/** Registers what closeLiveOverlayWindows calls first; null puts back the no-op. */
export function setOverlayShortcutStop(stop: OverlayShortcutStop | null): void {
  state.stopOverlayShortcuts = stop ?? (() => {});
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

const setDockVisible = windowControls.setMacDockVisible;

function findOrNull(label: string): Promise<WindowHandle | null> {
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

/**
 * An overlay operation: in the host, with arguments it `accepts`, runs `op` on the
 * overlay window when there is one. Without an overlay, or with arguments refused up
 * front, nothing reaches the host beyond the lookup.
 */
function withOverlay<A extends unknown[]>(
  op: (overlay: WindowHandle, ...args: A) => Promise<void>,
  accepts: (...args: A) => boolean = () => true,
): (...args: A) => Promise<void> {
  return guarded(undefined, async (...args: A) => {
    if (!accepts(...args)) return;
    const overlay = await findOrNull(OVERLAY_LABEL);
    if (overlay) await op(overlay, ...args);
  });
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

/** Answers whether the overlay window was created. */
async function openOverlay(): Promise<boolean> {
  const mac = isMacUserAgent();
  const opening = ++state.openings;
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
            if (opening === state.openings) void closeIfPresent(OVERLAY_LABEL);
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
}

/** Resolves when the overlay says it has rendered, or at the time limit. */
function waitForReady(timeoutMs: number): Promise<void> {
  return new Promise<void>((resolve) => {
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
      if (fn) unlistenQuietly(fn);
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
        if (dropped) unlistenQuietly(fn);
        else unlisten = fn;
      },
      () => {
        // Nothing can tell us the overlay is ready: give it a short moment instead.
        clearTimeout(limit);
        setTimeout(finish, Math.min(READY_BLIND_WAIT_MS, timeoutMs));
      },
    );
  });
}

export const overlayWindow = {
  /** Answers whether the overlay window was created. */
  openLiveOverlayWindows: guarded(false, openOverlay),

  isOverlayOpen: guarded(false, async () => (await readOrNull(() => windowExists(OVERLAY_LABEL))) === true),

  setLiveOverlayMode: withOverlay(async (overlay, mode: OverlayMode) => {
    // The creation minimum would keep the smaller modes from taking their size.
    await attempt(() => overlay.setMinSize(MODE_MIN_SIZE.width, MODE_MIN_SIZE.height));
    const { width, height } = OVERLAY_MODE_SIZES[mode];
    await attempt(() => overlay.setSize(width, height));
  }, isOverlayMode),

  /** Remembers the overlay's bounds in this page, then shrinks it to the bar where it stands. */
  snapshotAndHide: withOverlay(async (overlay) => {
    const { scale } = await callingWorkArea();
    const size = await readOrNull(() => overlay.outerSize());
    const position = await readOrNull(() => overlay.outerPosition());
    const bounds = snapshotBounds(scale, size, position);
    if (bounds) state.savedBounds = bounds;
    const bar = OVERLAY_MODE_SIZES.stealth;
    await attempt(() => overlay.setSize(bar.width, bar.height));
  }),

  restoreOverlayBounds: withOverlay(async (overlay) => {
    const { size, position } = restoreTarget(state.savedBounds);
    await attempt(() => overlay.setSize(size.width, size.height));
    if (position) await attempt(() => overlay.setPosition(position.x, position.y));
  }),

  setOverlayVisibility: withOverlay(async (overlay, visible: boolean) => {
    await attempt(() => (visible ? overlay.show() : overlay.hide()));
  }),

  /** While on, clicks pass through the overlay to the window below. */
  setOverlayMousePassthrough: withOverlay(async (overlay, on: boolean) => {
    await attempt(() => overlay.setIgnoreCursorEvents(on === true));
  }),

  /** Moves the overlay by physical pixels. */
  nudgeLiveOverlay: withOverlay(
    async (overlay, dx: number, dy: number) => {
      const position = await readOrNull(() => overlay.outerPosition());
      const target = position && nudgeTarget(position, dx, dy);
      if (target) await attempt(() => overlay.setPosition(target.x, target.y, true));
    },
    (dx: number, dy: number) => isNudge(dx, dy),
  ),

  /** "left", "right", "top" or "bottom"; anything else centres the overlay. */
  snapOverlay: withOverlay(async (overlay, edge: string) => {
    const area = await callingWorkArea();
    const size = await readOrNull(() => overlay.outerSize());
    if (!size) return;
    const position = await readOrNull(() => overlay.outerPosition());
    const { x, y } = snapPosition(area, size, position, edge);
    if (Number.isFinite(x) && Number.isFinite(y)) await attempt(() => overlay.setPosition(x, y));
  }),

  /** Keeps the overlay protected from capture and on top; the overlay page calls it repeatedly. */
  reassertOverlayPresence: guarded(undefined, async (stealth: boolean) => {
    if (isMacUserAgent()) await setDockVisible(false);
    const overlay = await findOrNull(OVERLAY_LABEL);
    if (overlay) {
      await attempt(() => overlay.setAlwaysOnTop(true));
      await attempt(() => overlay.setVisibleOnAllWorkspaces(true));
    }
    // Acts on the calling window: the overlay itself when its page calls.
    await attempt(() => invoke("prepare_overlay_window", { stealth, topmost: true }));
  }),

  /** Hides the workspace window; from any other window it does nothing. */
  hideMainWindow: guarded(undefined, async () => {
    if (isMacUserAgent()) await setDockVisible(false);
    if (currentLabel() !== MAIN_LABEL) return;
    await attempt(() => currentWindow().hide());
  }),

  /** Resolves when the overlay says it has rendered, or at the time limit. */
  waitForLiveOverlayReady: guarded(undefined, (timeoutMs: number = 15000) => waitForReady(timeoutMs)),

  /** Hands control back to the workspace window on the given screen and closes the overlay. */
  closeLiveOverlayWindows: guarded(undefined, async (screen: string = "history") => {
    await attempt(async () => state.stopOverlayShortcuts());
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
  }),
};
