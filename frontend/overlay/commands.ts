// The overlay's command vocabulary and its one in-page bus. Whatever the source (a global
// shortcut, a key pressed in the overlay, another window), a command reaches the screen
// through `dispatchLiveOverlayCommand`, which drops a repeat of the same command within
// 140 ms, so a key seen both by the system-wide grab and by the page runs once.

export type AnswerCategory = "system-design" | "behavioral";
export type SizeMode = "full" | "coding" | "stealth";
export type SnapEdge = "left" | "right" | "top" | "bottom";

export type LiveOverlayCommand =
  | { action: "answer" }
  | { action: "category-answer"; category: AnswerCategory }
  | { action: "screenshot" }
  | { action: "toggle-pointer-passthrough" }
  | { action: "scroll-answer"; direction: "up" | "down" }
  | { action: "history-nav"; direction: "prev" | "next" }
  | { action: "snap-overlay"; edge: SnapEdge }
  | { action: "adjust-opacity"; delta: number }
  | { action: "pin" }
  | { action: "toggle-pause" }
  | { action: "set-pause"; value: boolean }
  | { action: "end-session" }
  | { action: "set-opacity"; value: number }
  | { action: "set-stealth" }
  | { action: "set-pointer-passthrough"; value: boolean }
  | { action: "set-theme"; theme: "dark" | "light" }
  | { action: "set-mode"; mode: SizeMode }
  | { action: "font-up" }
  | { action: "font-down" };

export type LiveOverlayCommandSource = "global-shortcut" | "window-keyboard" | "cross-window";
export type LiveOverlayCommandListener = (command: LiveOverlayCommand, source: LiveOverlayCommandSource) => void;

export const ANSWER_CATEGORIES: readonly AnswerCategory[] = ["system-design", "behavioral"];

export const CATEGORY_META: Readonly<Record<AnswerCategory, { id: AnswerCategory; label: string }>> = {
  "system-design": { id: "system-design", label: "System Design" },
  behavioral: { id: "behavioral", label: "STAR Pattern" },
};

export const CATEGORY_DIGITS: Readonly<Record<AnswerCategory, number>> = { "system-design": 4, behavioral: 5 };

export const CATEGORY_SHORTCUT_CHORDS: Readonly<Record<AnswerCategory, string>> = {
  "system-design": "CommandOrControl+Alt+Digit4",
  behavioral: "CommandOrControl+Alt+Digit5",
};

export const COMMAND_DEDUPE_MS = 140;

const oneOf =
  <T extends string>(...values: T[]) =>
  (v: unknown): v is T =>
    typeof v === "string" && (values as string[]).includes(v);
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isBoolean = (v: unknown): v is boolean => typeof v === "boolean";

/** The member each action carries and what it may hold; actions without one carry nothing. */
const MEMBERS: Record<LiveOverlayCommand["action"], [string, (v: unknown) => boolean] | null> = {
  answer: null,
  "category-answer": ["category", oneOf(...ANSWER_CATEGORIES)],
  screenshot: null,
  "toggle-pointer-passthrough": null,
  "scroll-answer": ["direction", oneOf("up", "down")],
  "history-nav": ["direction", oneOf("prev", "next")],
  "snap-overlay": ["edge", oneOf("left", "right", "top", "bottom")],
  "adjust-opacity": ["delta", isNumber],
  pin: null,
  "toggle-pause": null,
  "set-pause": ["value", isBoolean],
  "end-session": null,
  "set-opacity": ["value", isNumber],
  "set-stealth": null,
  "set-pointer-passthrough": ["value", isBoolean],
  "set-theme": ["theme", oneOf("dark", "light")],
  "set-mode": ["mode", oneOf("full", "coding", "stealth")],
  "font-up": null,
  "font-down": null,
};

/**
 * The command a payload from another window stands for, or null. Another window is outside
 * this page's control, so only the vocabulary passes, rebuilt with its one member.
 */
export function parseLiveOverlayCommand(payload: unknown): LiveOverlayCommand | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { action } = payload as { action?: unknown };
  if (typeof action !== "string" || !Object.hasOwn(MEMBERS, action)) return null;
  const member = MEMBERS[action as LiveOverlayCommand["action"]];
  if (!member) return { action } as LiveOverlayCommand;
  const [name, valid] = member;
  const value = (payload as Record<string, unknown>)[name];
  return valid(value) ? ({ action, [name]: value } as LiveOverlayCommand) : null;
}

export interface LiveOverlayCommandBus {
  subscribe(listener: LiveOverlayCommandListener): () => void;
  dispatch(command: LiveOverlayCommand, source: LiveOverlayCommandSource): boolean;
  resetDedupe(): void;
}

/** A monotonic clock: a change of the wall clock must not merge or split two presses. */
const monotonicNow = (): number => (typeof performance === "undefined" ? Date.now() : performance.now());

export function createLiveOverlayCommandBus(now: () => number = monotonicNow): LiveOverlayCommandBus {
  const listeners = new Set<{ fn: LiveOverlayCommandListener }>();
  let last: { signature: string; time: number } | null = null;
  return {
    subscribe(fn) {
      // Wrapped so that the same function subscribed twice is called twice and removed once.
      const entry = { fn };
      listeners.add(entry);
      return () => void listeners.delete(entry);
    },
    dispatch(command, source) {
      const signature = JSON.stringify(command);
      const time = now();
      if (last && last.signature === signature && time - last.time < COMMAND_DEDUPE_MS) return false;
      last = { signature, time };
      for (const entry of [...listeners]) {
        try {
          entry.fn(command, source);
        } catch (error) {
          // One broken listener must not keep the command from the others.
          console.error("Live overlay command listener failed:", error);
        }
      }
      return true;
    },
    resetDedupe() {
      last = null;
    },
  };
}

const pageBus = createLiveOverlayCommandBus();

export const subscribeLiveOverlayCommands = pageBus.subscribe;
export const dispatchLiveOverlayCommand = pageBus.dispatch;
export const resetLiveOverlayCommandDedupe = pageBus.resetDedupe;
