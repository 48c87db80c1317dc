// The overlay's system-wide shortcuts: which accelerators it registers (with fall-backs
// where another program may hold the first choice), how they are registered, re-registered
// and released one operation after another, and the texts that show them to the user.

import { setOverlayShortcutStop } from "../bridge/desktopBridge";
import { isHost, registerGlobalShortcut, unregisterGlobalShortcut, type GlobalShortcutHandler } from "../bridge/host";
import { parseAccelerator } from "./accelerators";
import {
  CATEGORY_DIGITS,
  CATEGORY_SHORTCUT_CHORDS,
  dispatchLiveOverlayCommand,
  type AnswerCategory,
  type LiveOverlayCommand,
  type LiveOverlayCommandSource,
} from "./commands";

export type FixedShortcutName =
  "answer" | "screenshot" | "pointerPassthrough" | "system-design" | "behavioral" | "snapLeft" | "snapRight" | "snapTop" | "snapBottom";
export type CandidateShortcutName = "scrollAnswerUp" | "scrollAnswerDown" | "historyPrev" | "historyNext" | "opacityDown" | "opacityUp";
export type LiveOverlayShortcutName = FixedShortcutName | CandidateShortcutName;

interface FixedShortcut {
  name: FixedShortcutName;
  accelerator: string;
  command: LiveOverlayCommand;
}

interface CandidateShortcut {
  name: CandidateShortcutName;
  windows: readonly string[];
  mac: readonly string[];
  command: LiveOverlayCommand;
}

const fixed = (name: FixedShortcutName, accelerator: string, command: LiveOverlayCommand): FixedShortcut => ({
  name,
  accelerator,
  command,
});

export const LIVE_OVERLAY_GLOBAL_SHORTCUTS: readonly FixedShortcut[] = [
  fixed("answer", "CommandOrControl+Alt+KeyA", { action: "answer" }),
  fixed("screenshot", "CommandOrControl+Alt+KeyS", { action: "screenshot" }),
  fixed("pointerPassthrough", "CommandOrControl+Alt+KeyP", { action: "toggle-pointer-passthrough" }),
];

const CATEGORY_GLOBAL_SHORTCUTS: readonly FixedShortcut[] = (["system-design", "behavioral"] as const).map((category) =>
  fixed(category, CATEGORY_SHORTCUT_CHORDS[category], { action: "category-answer", category }),
);

export const LIVE_OVERLAY_SNAP_GLOBAL_SHORTCUTS: readonly FixedShortcut[] = [
  fixed("snapLeft", "CommandOrControl+Alt+ArrowLeft", { action: "snap-overlay", edge: "left" }),
  fixed("snapRight", "CommandOrControl+Alt+ArrowRight", { action: "snap-overlay", edge: "right" }),
  fixed("snapTop", "CommandOrControl+Alt+ArrowUp", { action: "snap-overlay", edge: "top" }),
  fixed("snapBottom", "CommandOrControl+Alt+ArrowDown", { action: "snap-overlay", edge: "bottom" }),
];

const scrollOrHistory = (name: CandidateShortcutName, arrow: string, letter: string, command: LiveOverlayCommand): CandidateShortcut => ({
  name,
  windows: [`Control+Alt+Shift+${arrow}`, `Control+Alt+Shift+Key${letter}`],
  mac: [`Control+Alt+Command+${arrow}`, `Control+Alt+Command+Key${letter}`, `Ctrl+Alt+Cmd+Key${letter}`],
  command,
});

const SCROLL_SHORTCUTS: readonly CandidateShortcut[] = [
  scrollOrHistory("scrollAnswerUp", "ArrowUp", "U", { action: "scroll-answer", direction: "up" }),
  scrollOrHistory("scrollAnswerDown", "ArrowDown", "I", { action: "scroll-answer", direction: "down" }),
];
const HISTORY_SHORTCUTS: readonly CandidateShortcut[] = [
  scrollOrHistory("historyPrev", "ArrowLeft", "H", { action: "history-nav", direction: "prev" }),
  scrollOrHistory("historyNext", "ArrowRight", "L", { action: "history-nav", direction: "next" }),
];

const opacity = (name: CandidateShortcutName, keys: readonly string[], delta: number): CandidateShortcut => {
  const candidates = keys.map((key) => `CommandOrControl+Alt+${key}`);
  return { name, windows: candidates, mac: candidates, command: { action: "adjust-opacity", delta } };
};

const OPACITY_SHORTCUTS: readonly CandidateShortcut[] = [
  opacity("opacityDown", ["Minus", "NumpadSubtract"], -10),
  opacity("opacityUp", ["Equal", "NumpadAdd"], 10),
];

/** The Mac first candidates, as the tables are exported. */
export const LIVE_OVERLAY_SCROLL_GLOBAL_SHORTCUTS = SCROLL_SHORTCUTS.map((s) => ({
  name: s.name,
  accelerator: s.mac[0],
  command: s.command,
}));
export const LIVE_OVERLAY_HISTORY_GLOBAL_SHORTCUTS = HISTORY_SHORTCUTS.map((s) => ({
  name: s.name,
  accelerator: s.mac[0],
  command: s.command,
}));

/** Registration order: each entry is one name; a candidate row registers its first free choice. */
const REGISTRATION_ORDER: ReadonlyArray<FixedShortcut | CandidateShortcut> = [
  ...LIVE_OVERLAY_GLOBAL_SHORTCUTS,
  ...CATEGORY_GLOBAL_SHORTCUTS,
  ...SCROLL_SHORTCUTS,
  ...HISTORY_SHORTCUTS,
  ...LIVE_OVERLAY_SNAP_GLOBAL_SHORTCUTS,
  ...OPACITY_SHORTCUTS,
];

export type ChosenAccelerators = Partial<Record<CandidateShortcutName, string>>;

export interface LiveOverlayShortcutRegistration extends ChosenAccelerators {
  active: boolean;
  /** Accelerators registered now. */
  registered: string[];
  /** Accelerators that could not be had; a row with candidates is named by its first one. */
  failed: string[];
}

const inactive = (): LiveOverlayShortcutRegistration => ({ active: false, registered: [], failed: [] });

// ---- Platform and keys ----

function platformText(): string {
  if (typeof navigator === "undefined") return "";
  return navigator.platform || navigator.userAgent || "";
}

export function isMacPlatform(platform: string = platformText()): boolean {
  return /mac|iphone|ipad/i.test(platform);
}

export interface OverlayKeyEvent {
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  code: string;
}

/** Ctrl+Alt elsewhere, Cmd+Option on a Mac: the overlay chord. */
export function isLiveOverlayCmdAltChord(event: OverlayKeyEvent, mac = isMacPlatform()): boolean {
  if (!event.altKey) return false;
  return mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
}

export function categoryFromOverlayKeydown(event: OverlayKeyEvent, mac = isMacPlatform()): AnswerCategory | null {
  if (event.shiftKey || !event.altKey) return null;
  if (mac ? !event.metaKey || event.ctrlKey : !event.ctrlKey || event.metaKey) return null;
  if (event.code === "Digit4" || event.code === "Numpad4") return "system-design";
  if (event.code === "Digit5" || event.code === "Numpad5") return "behavioral";
  return null;
}

// ---- Texts ----

const ARROWS = { up: "↑", down: "↓", left: "←", right: "→" } as const;

/** For each candidate row: its letter fall-back and the arrow it prefers. */
const CANDIDATE_TEXTS: Record<
  Exclude<CandidateShortcutName, "opacityDown" | "opacityUp">,
  { letter: string; arrow: keyof typeof ARROWS }
> = {
  scrollAnswerUp: { letter: "U", arrow: "up" },
  scrollAnswerDown: { letter: "I", arrow: "down" },
  historyPrev: { letter: "H", arrow: "left" },
  historyNext: { letter: "L", arrow: "right" },
};

const SNAP_ARROWS: Record<"snapLeft" | "snapRight" | "snapTop" | "snapBottom", keyof typeof ARROWS> = {
  snapLeft: "left",
  snapRight: "right",
  snapTop: "up",
  snapBottom: "down",
};

const usesLetter = (chosen: string | undefined, letter: string) => chosen?.includes(`Key${letter}`) === true;

/** How a shortcut is written: on key caps and in menus, or as the click-through guide's plain text. */
interface ShortcutTexts {
  chord: string;
  scrollChord: string;
  arrows: Record<keyof typeof ARROWS, string>;
  minus: string;
  equal: string;
}

const KEY_CAP_TEXTS = (mac: boolean): ShortcutTexts => ({
  chord: mac ? "⌘⌥" : "Ctrl+Alt+",
  scrollChord: mac ? "⌃⌥⌘" : "Ctrl+Alt+Shift+",
  arrows: ARROWS,
  minus: "−",
  equal: "=",
});

const GUIDE_TEXTS = (mac: boolean): ShortcutTexts => ({
  chord: mac ? "Cmd+Opt+" : "Ctrl+Alt+",
  scrollChord: mac ? "Ctrl+Opt+Cmd+" : "Ctrl+Alt+Shift+",
  arrows: { up: "Up", down: "Down", left: "Left", right: "Right" },
  minus: "Minus",
  equal: "Equal",
});

function shortcutText(name: LiveOverlayShortcutName, chosen: ChosenAccelerators, t: ShortcutTexts): string {
  switch (name) {
    case "answer":
      return `${t.chord}A`;
    case "screenshot":
      return `${t.chord}S`;
    case "pointerPassthrough":
      return `${t.chord}P`;
    case "system-design":
    case "behavioral":
      return `${t.chord}${CATEGORY_DIGITS[name]}`;
    case "snapLeft":
    case "snapRight":
    case "snapTop":
    case "snapBottom":
      return `${t.chord}${t.arrows[SNAP_ARROWS[name]]}`;
    case "opacityDown":
      return `${t.chord}${t.minus}`;
    case "opacityUp":
      return `${t.chord}${t.equal}`;
    default: {
      const { letter, arrow } = CANDIDATE_TEXTS[name];
      return `${t.scrollChord}${usesLetter(chosen[name], letter) ? letter : t.arrows[arrow]}`;
    }
  }
}

/** The label shown in menus and on key caps. */
export function formatShortcut(name: LiveOverlayShortcutName, chosen: ChosenAccelerators, mac: boolean): string {
  return shortcutText(name, chosen, KEY_CAP_TEXTS(mac));
}

/** The plain-text form of the click-through guide. */
export function formatShortcutGuide(name: LiveOverlayShortcutName, chosen: ChosenAccelerators, mac: boolean): string {
  return shortcutText(name, chosen, GUIDE_TEXTS(mac));
}

// ---- Registration ----

export interface GlobalShortcutDeps {
  inHost(): boolean;
  isMac(): boolean;
  register(accelerator: string, handler: GlobalShortcutHandler): Promise<void>;
  unregister(accelerator: string): Promise<void>;
  dispatch(command: LiveOverlayCommand, source: LiveOverlayCommandSource): unknown;
  warn(...args: unknown[]): void;
  /** The registration changed after it had settled: the desktop refused a key it had taken. */
  changed?(state: LiveOverlayShortcutRegistration): void;
}

export interface LiveOverlayGlobalShortcuts {
  start(): Promise<LiveOverlayShortcutRegistration>;
  rebind(): Promise<LiveOverlayShortcutRegistration>;
  stop(): Promise<void>;
  getRegistration(): LiveOverlayShortcutRegistration;
}

const candidatesOf = (row: CandidateShortcut, mac: boolean) => (mac ? row.mac : row.windows);

export function createLiveOverlayGlobalShortcuts(deps: GlobalShortcutDeps): LiveOverlayGlobalShortcuts {
  let state = inactive();
  let building: LiveOverlayShortcutRegistration | null = null;
  // Start, rebind and stop run one after another, each after the previous one has settled.
  let queue: Promise<unknown> = Promise.resolve();
  const enqueue = <T>(task: () => Promise<T>): Promise<T> => {
    const run = queue.then(task, task);
    queue = run.catch(() => undefined);
    return run;
  };

  const snapshot = (): LiveOverlayShortcutRegistration => ({ ...state, registered: [...state.registered], failed: [...state.failed] });

  /** A key the desktop took and then turned down (a portal's user declined it) counts as failed. */
  function refused(accelerator: string, row: FixedShortcut | CandidateShortcut, reason: unknown): void {
    // The answer may come while a registration is still being built, or after it settled.
    const target = [building, state].find((s) => s?.registered.includes(accelerator));
    if (!target) return;
    deps.warn(`Global shortcut unavailable (${accelerator}):`, reason);
    target.registered = target.registered.filter((a) => a !== accelerator);
    const named = "accelerator" in row ? row.accelerator : candidatesOf(row, deps.isMac())[0];
    if (!target.failed.includes(named)) target.failed.push(named);
    if (!("accelerator" in row)) delete target[row.name];
    target.active = target.registered.length > 0;
    if (target === state) deps.changed?.(snapshot());
  }

  /** One accelerator; a text that is not an accelerator fails here without asking the host. */
  async function tryRegister(accelerator: string, row: FixedShortcut | CandidateShortcut): Promise<unknown> {
    try {
      if (!parseAccelerator(accelerator)) throw new Error(`not an accelerator: ${accelerator}`);
      await deps.register(accelerator, (event) => {
        // A held key is one press; its release does nothing.
        if (event.state === "Pressed") deps.dispatch(row.command, "global-shortcut");
        else if (event.state === "Refused") refused(accelerator, row, event.reason ?? "refused by the desktop");
      });
      return null;
    } catch (error) {
      return error ?? new Error("refused");
    }
  }

  async function register(force: boolean): Promise<LiveOverlayShortcutRegistration> {
    if (!deps.inHost()) {
      state = inactive();
      return snapshot();
    }
    if (!force && state.active && state.failed.length === 0) return snapshot();
    const mac = deps.isMac();

    // Whatever an earlier run of this page (or a page before a reload) left registered.
    for (const row of REGISTRATION_ORDER) {
      for (const accelerator of "accelerator" in row ? [row.accelerator] : candidatesOf(row, mac)) {
        try {
          await deps.unregister(accelerator);
        } catch {
          // Not registered: nothing to clear.
        }
      }
    }

    const next = inactive();
    building = next;
    for (const row of REGISTRATION_ORDER) {
      if ("accelerator" in row) {
        const error = await tryRegister(row.accelerator, row);
        if (error === null) next.registered.push(row.accelerator);
        else {
          deps.warn(`Global shortcut unavailable (${row.accelerator}):`, error);
          next.failed.push(row.accelerator);
        }
        continue;
      }
      const candidates = candidatesOf(row, mac);
      let lastError: unknown = null;
      for (const accelerator of candidates) {
        lastError = await tryRegister(accelerator, row);
        if (lastError === null) {
          next.registered.push(accelerator);
          next[row.name] = accelerator;
          break;
        }
        deps.warn(`Global shortcut unavailable (${accelerator}):`, lastError);
      }
      if (lastError !== null) next.failed.push(candidates[0]);
    }
    next.active = next.registered.length > 0;
    building = null;
    state = next;
    return snapshot();
  }

  async function stop(): Promise<void> {
    if (!deps.inHost()) {
      state = inactive();
      return;
    }
    const registered = state.registered;
    state = inactive();
    let unreachable: unknown = null;
    let released = 0;
    for (const accelerator of registered) {
      try {
        await deps.unregister(accelerator);
        released++;
      } catch (error) {
        unreachable = error;
      }
    }
    // Single refusals are of no interest; a host that refuses every release is.
    if (registered.length > 0 && released === 0) deps.warn("Live overlay global shortcuts failed to unregister:", unreachable);
  }

  return {
    start: () => enqueue(() => register(false)),
    rebind: () => enqueue(() => register(true)),
    stop: () => enqueue(stop),
    getRegistration: snapshot,
  };
}

// ---- This page ----

const changeListeners = new Set<(state: LiveOverlayShortcutRegistration) => void>();

const pageShortcuts = createLiveOverlayGlobalShortcuts({
  inHost: isHost,
  isMac: () => isMacPlatform(),
  register: (accelerator, handler) => registerGlobalShortcut(accelerator, handler),
  unregister: (accelerator) => unregisterGlobalShortcut(accelerator),
  dispatch: dispatchLiveOverlayCommand,
  warn: (...args) => console.warn(...args),
  changed: (state) => changeListeners.forEach((listener) => listener(state)),
});

/** Called when the desktop refuses a key after the registration settled; returns the unsubscribe. */
export function onLiveOverlayShortcutsChanged(listener: (state: LiveOverlayShortcutRegistration) => void): () => void {
  changeListeners.add(listener);
  return () => changeListeners.delete(listener);
}

export const startLiveOverlayGlobalShortcuts = pageShortcuts.start;
export const rebindLiveOverlayGlobalShortcuts = pageShortcuts.rebind;
export const stopLiveOverlayGlobalShortcuts = pageShortcuts.stop;
export const getLiveOverlayGlobalShortcutRegistration = pageShortcuts.getRegistration;

// Closing the overlay windows releases the shortcuts first.
setOverlayShortcutStop(stopLiveOverlayGlobalShortcuts);

export function formatLiveOverlayGlobalShortcut(name: LiveOverlayShortcutName): string {
  return formatShortcut(name, getLiveOverlayGlobalShortcutRegistration(), isMacPlatform());
}

export function formatLiveOverlayShortcutGuide(name: LiveOverlayShortcutName): string {
  return formatShortcutGuide(name, getLiveOverlayGlobalShortcutRegistration(), isMacPlatform());
}

export function formatCategoryShortcut(category: AnswerCategory, mac = isMacPlatform()): string {
  return `${mac ? "⌘⌥" : "Ctrl+Alt+"}${CATEGORY_DIGITS[category]}`;
}

export function formatCategoryShortcutGuide(category: AnswerCategory, mac = isMacPlatform()): string {
  return `${mac ? "Cmd+Opt+" : "Ctrl+Alt+"}${CATEGORY_DIGITS[category]}`;
}
