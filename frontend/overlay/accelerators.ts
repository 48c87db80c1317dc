// Accelerator strings of the host's global-shortcut syntax: modifiers joined by "+", then
// one web key code ("CommandOrControl+Alt+KeyA", "Control+Alt+Shift+ArrowUp"). Pure: the
// shortcut tables are checked with it before anything is asked of the host.

export interface Accelerator {
  /** "CommandOrControl": Ctrl, or Cmd on a Mac. */
  commandOrControl: boolean;
  control: boolean;
  alt: boolean;
  shift: boolean;
  /** Cmd on a Mac, the Super (Windows) key elsewhere. */
  command: boolean;
  /** A web key code: "KeyA", "Digit4", "ArrowUp", "Minus", "NumpadAdd", ... */
  code: string;
}

const MODIFIERS: Record<string, keyof Omit<Accelerator, "code">> = {
  commandorcontrol: "commandOrControl",
  cmdorctrl: "commandOrControl",
  control: "control",
  ctrl: "control",
  alt: "alt",
  option: "alt",
  shift: "shift",
  command: "command",
  cmd: "command",
  super: "command",
  meta: "command",
};

const NAMED_KEYS = new Set([
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Minus",
  "Equal",
  "BracketLeft",
  "BracketRight",
  "Backslash",
  "Semicolon",
  "Quote",
  "Comma",
  "Period",
  "Slash",
  "Backquote",
  "Space",
  "Enter",
  "Tab",
  "Escape",
  "Backspace",
  "Delete",
  "Insert",
  "Home",
  "End",
  "PageUp",
  "PageDown",
  "PrintScreen",
  "NumpadAdd",
  "NumpadSubtract",
  "NumpadMultiply",
  "NumpadDivide",
  "NumpadDecimal",
  "NumpadEnter",
]);

export function isKeyCode(code: string): boolean {
  return /^(Key[A-Z]|Digit[0-9]|Numpad[0-9]|F([1-9]|1[0-9]|2[0-4]))$/.test(code) || NAMED_KEYS.has(code);
}

/** The accelerator, or null when the text is not one: no key, an unknown part, two keys. */
export function parseAccelerator(text: string): Accelerator | null {
  if (typeof text !== "string") return null;
  const parts = text.split("+").map((p) => p.trim());
  const code = parts.pop();
  if (!code || !isKeyCode(code)) return null;
  const acc: Accelerator = { commandOrControl: false, control: false, alt: false, shift: false, command: false, code };
  for (const part of parts) {
    const modifier = MODIFIERS[part.toLowerCase()];
    if (!modifier || acc[modifier]) return null;
    acc[modifier] = true;
  }
  return acc;
}

export interface KeyChord {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  code: string;
}

/** The keys that must be held on this platform ("CommandOrControl" is Cmd on a Mac only). */
export function acceleratorChord(acc: Accelerator, mac: boolean): KeyChord {
  return {
    ctrl: acc.control || (acc.commandOrControl && !mac),
    alt: acc.alt,
    shift: acc.shift,
    meta: acc.command || (acc.commandOrControl && mac),
    code: acc.code,
  };
}

/** Whether two accelerator texts name the same keys on this platform ("Ctrl" = "Control"). */
export function sameAccelerator(a: string, b: string, mac: boolean): boolean {
  const x = parseAccelerator(a);
  const y = parseAccelerator(b);
  if (!x || !y) return false;
  const cx = acceleratorChord(x, mac);
  const cy = acceleratorChord(y, mac);
  return cx.ctrl === cy.ctrl && cx.alt === cy.alt && cx.shift === cy.shift && cx.meta === cy.meta && cx.code === cy.code;
}
