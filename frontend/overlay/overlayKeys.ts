// Keys pressed while the overlay window has the focus, in the order they are checked: the
// first rule that matches takes the key. Pure: the screen passes what it knows about the
// focused element and gets back what to do.

import type { LiveOverlayCommand, SizeMode } from "./commands";
import { categoryFromOverlayKeydown, isLiveOverlayCmdAltChord, type OverlayKeyEvent } from "./shortcuts";

export interface KeyEvent extends OverlayKeyEvent {
  key: string;
  repeat: boolean;
}

export interface KeyContext {
  mac: boolean;
  moveMode: boolean;
  endDialogOpen: boolean;
  saving: boolean;
  screenshotSupported: boolean;
  /** The focus is on a button, a link, or inside an element marked data-no-drag. */
  focusOnControl: boolean;
  /** The focus is in a text field. */
  focusInTextField: boolean;
}

export type KeyAction =
  | { type: "dispatch"; command: LiveOverlayCommand }
  | { type: "toggle-move-mode" }
  | { type: "leave-move-mode" }
  | { type: "size"; mode: SizeMode }
  | { type: "nudge"; dx: number; dy: number }
  | { type: "answer" }
  | { type: "copy" }
  | { type: "clear" }
  | { type: "pin" }
  | { type: "cycle-size" }
  | { type: "toggle-questions" }
  | { type: "history"; direction: "prev" | "next" }
  | { type: "toggle-pause" }
  | { type: "toggle-controls" }
  | { type: "text-size"; delta: 1 | -1 }
  | { type: "end-session" }
  | { type: "close-end-dialog" }
  /** Taken from the page and nothing else. */
  | { type: "swallow" };

const ARROWS: Record<string, "left" | "right" | "top" | "bottom"> = {
  ArrowLeft: "left",
  ArrowRight: "right",
  ArrowUp: "top",
  ArrowDown: "bottom",
};
const DIGIT_MODES: Record<string, SizeMode> = {
  Digit1: "full",
  Numpad1: "full",
  Digit2: "coding",
  Numpad2: "coding",
  Digit3: "stealth",
  Numpad3: "stealth",
};

const NUDGE = 16;
const NUDGE_FAST = 48;

export function overlayKeyAction(e: KeyEvent, ctx: KeyContext): KeyAction | null {
  const chord = isLiveOverlayCmdAltChord(e, ctx.mac);
  const scrollChord = ctx.mac ? e.ctrlKey && e.altKey && e.metaKey && !e.shiftKey : e.ctrlKey && e.altKey && e.shiftKey && !e.metaKey;
  const mod = ctx.mac ? e.metaKey : e.ctrlKey;
  const code = e.code;
  const dispatch = (command: LiveOverlayCommand): KeyAction => ({ type: "dispatch", command });

  if (chord && code === "KeyM") return { type: "toggle-move-mode" };
  if (chord && code === "KeyA") return dispatch({ action: "answer" });
  if (chord && code === "KeyP") return dispatch({ action: "toggle-pointer-passthrough" });
  if (scrollChord && (code === "ArrowUp" || code === "KeyU")) return dispatch({ action: "scroll-answer", direction: "up" });
  if (scrollChord && (code === "ArrowDown" || code === "KeyI")) return dispatch({ action: "scroll-answer", direction: "down" });
  if (scrollChord && (code === "ArrowLeft" || code === "KeyH")) return dispatch({ action: "history-nav", direction: "prev" });
  if (scrollChord && (code === "ArrowRight" || code === "KeyL")) return dispatch({ action: "history-nav", direction: "next" });
  if (chord && DIGIT_MODES[code]) return { type: "size", mode: DIGIT_MODES[code] };
  const category = categoryFromOverlayKeydown(e, ctx.mac);
  // Through the bus, so that the same chord from the global shortcut runs once.
  if (category) return dispatch({ action: "category-answer", category });
  if (ctx.moveMode && (e.key === "Escape" || e.key === "Enter")) return { type: "leave-move-mode" };
  if (chord && !ctx.moveMode && ARROWS[code] && !(e.ctrlKey && e.altKey && e.metaKey))
    return dispatch({ action: "snap-overlay", edge: ARROWS[code] });
  if (chord && (code === "Minus" || code === "NumpadSubtract")) return dispatch({ action: "adjust-opacity", delta: -10 });
  if (chord && (code === "Equal" || code === "NumpadAdd")) return dispatch({ action: "adjust-opacity", delta: 10 });
  if (ctx.moveMode && ARROWS[code]) {
    const step = e.shiftKey ? NUDGE_FAST : NUDGE;
    const edge = ARROWS[code];
    return {
      type: "nudge",
      dx: edge === "left" ? -step : edge === "right" ? step : 0,
      dy: edge === "top" ? -step : edge === "bottom" ? step : 0,
    };
  }
  if (e.key === "Enter" && !e.repeat && !e.shiftKey && !e.altKey && !ctx.focusOnControl && (mod || !ctx.focusInTextField))
    return { type: "answer" };
  if (mod && e.shiftKey && code === "KeyC") return { type: "copy" };
  // In a text field Mod+X cuts the selected text, as everywhere else.
  if (mod && !e.shiftKey && code === "KeyX" && !ctx.focusInTextField) return { type: "clear" };
  if ((mod && e.shiftKey && code === "KeyS") || (chord && code === "KeyS") || code === "PrintScreen") {
    return ctx.screenshotSupported ? dispatch({ action: "screenshot" }) : { type: "swallow" };
  }
  if (mod && e.shiftKey && code === "KeyP") return { type: "pin" };
  if (mod && e.shiftKey && code === "KeyH") return { type: "cycle-size" };
  if (mod && e.shiftKey && code === "KeyY") return { type: "toggle-questions" };
  if (mod && code === "PageUp") return { type: "history", direction: "prev" };
  if (mod && code === "PageDown") return { type: "history", direction: "next" };
  if (mod && e.shiftKey && code === "KeyL") return { type: "toggle-pause" };
  if (mod && code === "Comma") return { type: "toggle-controls" };
  if (mod && code === "BracketRight") return { type: "text-size", delta: 1 };
  if (mod && code === "BracketLeft") return { type: "text-size", delta: -1 };
  if (mod && e.shiftKey && code === "KeyQ") return { type: "end-session" };
  if (e.key === "Escape" && ctx.endDialogOpen && !ctx.saving) return { type: "close-end-dialog" };
  return null;
}
