// Key texts drawn as key caps: "Ctrl+Alt+A / Enter" is two alternatives, each a row of keys.

import { Fragment } from "react";

const SYMBOL_KEYS: Record<string, string> = { "⌘": "Cmd", "⌥": "Opt", "⌃": "Ctrl", "⇧": "Shift" };
const ARROWS = /^[←→↑↓]+$/;

const splitArrows = (part: string) => (ARROWS.test(part) ? [...part] : [part]);

/** The keys of one alternative. */
export function keysOf(alternative: string): string[] {
  if (alternative.length > 1 && alternative.includes("+")) {
    return alternative
      .split("+")
      .filter((p) => p !== "")
      .flatMap(splitArrows);
  }
  const keys: string[] = [];
  let rest = "";
  for (const ch of alternative) {
    if (SYMBOL_KEYS[ch]) keys.push(SYMBOL_KEYS[ch]);
    else rest += ch;
  }
  if (rest) keys.push(...splitArrows(rest));
  return keys;
}

/** The alternatives of a key text, each as its keys. */
export function keyCapParts(text: string): string[][] {
  return text
    .split(" / ")
    .map((alt) => keysOf(alt.trim()))
    .filter((keys) => keys.length > 0);
}

export function KeyCaps({ text, className }: { text: string; className?: string }) {
  const parts = keyCapParts(text);
  return (
    <span
      className={className ? `ov-keys ${className}` : "ov-keys"}
      role="img"
      aria-label={parts.map((keys) => keys.join("+")).join(" or ")}
    >
      {parts.map((keys, i) => (
        <Fragment key={i}>
          {i > 0 && <span className="ov-keys__or">/</span>}
          {keys.map((key, k) => (
            <kbd key={k} className="ov-key">
              {key}
            </kbd>
          ))}
        </Fragment>
      ))}
    </span>
  );
}

/**
 * Guide chords that share all their modifiers merge into one: "Ctrl+Alt+Shift+U" and
 * "Ctrl+Alt+Shift+I" become "Ctrl+Alt+Shift+U/I".
 */
export function mergeChords(chords: readonly string[]): string {
  const split = chords.map((c) => {
    const at = c.lastIndexOf("+");
    return at < 0 ? { mods: "", key: c } : { mods: c.slice(0, at + 1), key: c.slice(at + 1) };
  });
  if (split.length > 1 && split.every((s) => s.mods === split[0].mods)) return `${split[0].mods}${split.map((s) => s.key).join("/")}`;
  return chords.join(" / ");
}
