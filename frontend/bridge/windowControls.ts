// The calling window's own controls: the title bar's buttons and edges, its size presets,
// opacity and topmost, and the capture-protection commands that start from it.

import { currentWindow, invoke, listen, RESIZED_EVENT, type ResizeDirection } from "./host";
import { attempt, guarded, hostSubscription } from "./guard";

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

export const windowControls = {
  async getOpacity(): Promise<number> {
    // The host offers no window opacity; the overlay paints its own (see setOpacity).
    return 1;
  },

  // The host has no window opacity to set: the overlay applies the clamped value itself.
  setOpacity: guarded(
    (value: number) => value,
    async (value: number) => Math.min(MAX_OPACITY, Math.max(MIN_OPACITY, value)),
  ),

  setAlwaysOnTop: guarded(undefined, async (enabled: boolean) => {
    await attempt(() => currentWindow().setAlwaysOnTop(enabled));
    await attempt(() => invoke("set_overlay_topmost", { enabled }));
  }),

  isCaptureProtectionDegraded: guarded(false, async () => (await invoke("capture_protection_degraded")) === true),

  setStealthMode: guarded(undefined, async (enabled: boolean) => {
    await invoke("set_stealth_mode", { enabled });
  }),

  setMacDockVisible: guarded(undefined, async (visible: boolean) => {
    await invoke("set_macos_dock_visible", { visible });
  }),

  minimize: guarded(undefined, async () => {
    await currentWindow().minimize();
  }),

  isMaximized: guarded(false, async () => (await currentWindow().isMaximized()) === true),

  /** Answers whether the window is maximised afterwards. */
  maximizeToggle: guarded(false, async () => {
    const win = currentWindow();
    if ((await win.isMaximized()) === true) {
      await win.unmaximize();
      return false;
    }
    await win.maximize();
    return true;
  }),

  onMaximizeChange(callback: (maximized: boolean) => void): () => void {
    return hostSubscription(() => {
      const win = currentWindow();
      return listen(RESIZED_EVENT, () => {
        win.isMaximized().then(
          (maximized) => callback(maximized === true),
          () => {},
        );
      });
    });
  },

  close: guarded(undefined, async () => {
    await currentWindow().close();
  }),

  /** Starts a native resize drag from the given edge of the current window. */
  resize: guarded(undefined, async (edge: ResizeEdge) => {
    if (RESIZE_EDGES.includes(edge)) await currentWindow().startResizeDragging(edge);
  }),

  setWindowPreset: guarded(undefined, async (preset: WindowPreset) => {
    if (!Object.hasOwn(WINDOW_PRESETS, preset)) return;
    const { width, height } = WINDOW_PRESETS[preset];
    const win = currentWindow();
    await win.setSize(width, height);
    await win.center();
  }),
};
