// Every window-related use of the host goes through desktopBridge. None of its operations
// rejects or throws: a failure becomes a neutral answer, so the same pages also run in a
// plain browser, where each operation degrades to a harmless default.
//
// The operations live with their concern; this module only puts them behind one object:
//   windowControls  the calling window: buttons, edges, presets, topmost, protection
//   links           openExternal
//   overlayWindow   the overlay window's life, geometry and hand-over, with its state
//   overlayEvents   overlay commands between the windows
//   screenshots     the host's screen capture
//   signIn          the one-time key and ticket of a browser sign-in
//   guard           the one wrapper that keeps failures and a missing host out

import { isHost } from "./host";
import { openExternal } from "./links";
import { overlayEvents } from "./overlayEvents";
import { overlayWindow } from "./overlayWindow";
import { captureScreenshot, isScreenshotCaptureSupported } from "./screenshots";
import { beginBrowserSignIn } from "./signIn";
import { windowControls } from "./windowControls";

export { OVERLAY_MODE_SIZES, type OverlayMode, type SnapEdge } from "./overlayGeometry";
export { subscribeCancelSafe } from "./guard";
export type { BrowserSignIn } from "./signIn";
export { DESKTOP_NAVIGATE_EVENT, LIVE_OVERLAY_READY_EVENT, OVERLAY_COMMAND_EVENT, type OverlayCommand } from "./overlayEvents";
export { OVERLAY_CREATE_LIMIT_MS, setOverlayShortcutStop, type OverlayShortcutStop } from "./overlayWindow";
export { isMacUserAgent, isWindowsUserAgent } from "./userAgent";
export { WINDOW_PRESETS, type ResizeEdge, type WindowPreset } from "./windowControls";
export { MAIN_LABEL, OVERLAY_LABEL } from "./windowLabels";

export const desktopBridge = {
  isDesktop(): boolean {
    return isHost();
  },
  isScreenshotCaptureSupported,
  captureScreenshot,
  openExternal,
  beginBrowserSignIn,
  ...windowControls,
  ...overlayWindow,
  ...overlayEvents,
};

export type DesktopBridge = typeof desktopBridge;
