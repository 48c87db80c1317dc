// Click-through takes the overlay off the mouse and, since it cannot take the focus then,
// off the keyboard too. It is only entered with a way back that works: the click-through
// shortcut when the desktop gave it to us, else the `--action` command, which a key
// binding of the desktop's own settings can run (a Wayland session without the shortcuts
// portal grants no system-wide keys at all).

import type { LiveOverlayShortcutName } from "./shortcuts";

/** The `movra --action` name of each shortcut. */
export const SHORTCUT_ACTIONS: Record<LiveOverlayShortcutName, string> = {
  answer: "answer",
  screenshot: "screenshot",
  pointerPassthrough: "click-through",
  "system-design": "answer-system-design",
  behavioral: "answer-behavioral",
  scrollAnswerUp: "scroll-up",
  scrollAnswerDown: "scroll-down",
  historyPrev: "previous",
  historyNext: "next",
  snapLeft: "snap-left",
  snapRight: "snap-right",
  snapTop: "snap-top",
  snapBottom: "snap-bottom",
  opacityDown: "opacity-down",
  opacityUp: "opacity-up",
};

export const CLICK_THROUGH_ACCELERATOR = "CommandOrControl+Alt+KeyP";

/** How the user leaves click-through; null when there is no way, and click-through stays off. */
export type WayBack = { kind: "shortcut" } | { kind: "command"; command: string } | null;

export function clickThroughWayBack(registered: readonly string[], actionCommand: string | undefined): WayBack {
  if (registered.includes(CLICK_THROUGH_ACCELERATOR)) return { kind: "shortcut" };
  if (actionCommand) return { kind: "command", command: `${actionCommand} ${SHORTCUT_ACTIONS.pointerPassthrough}` };
  return null;
}

/** Where the desktops keep their own key bindings, for a command such as the one above. */
export const KEY_BINDING_PLACES: ReadonlyArray<readonly [desktop: string, where: string]> = [
  ["GNOME", "Settings › Keyboard › View and Customise Shortcuts › Custom Shortcuts › Add Shortcut"],
  ["KDE Plasma", "System Settings › Shortcuts › Add New › Command or Script"],
];
