// The command palette's ranking: a label that starts with the query first, then commands
// whose text contains it, then those whose text holds its letters in order.

export interface PaletteCommand {
  id: string;
  group: string;
  label: string;
  keywords?: string;
  /** Text at the right of the entry. */
  hint?: string;
  /** An avatar of this name stands before the label. */
  avatarName?: string;
  icon?: import("lucide-react").LucideIcon;
  run(): void;
}

function isSubsequence(needle: string, hay: string): boolean {
  let i = 0;
  for (let j = 0; j < hay.length && i < needle.length; j++) if (hay[j] === needle[i]) i++;
  return i === needle.length;
}

/** 3: the label starts with the query; 2: label, group and keywords contain it; 1: a subsequence, or no query; 0: hidden. */
export function scoreCommand(command: Pick<PaletteCommand, "label" | "group" | "keywords">, query: string): number {
  const q = query.trim().toLowerCase();
  if (q === "") return 1;
  const label = command.label.toLowerCase();
  if (label.startsWith(q)) return 3;
  const text = [command.label, command.group, command.keywords ?? ""].join(" ").toLowerCase();
  if (text.includes(q)) return 2;
  return isSubsequence(q, text) ? 1 : 0;
}

/** The visible commands: with a query by score, ties in listed order; without one in listed order. */
export function rankCommands<T extends Pick<PaletteCommand, "label" | "group" | "keywords">>(commands: T[], query: string): T[] {
  return commands
    .map((command, index) => ({ command, index, score: scoreCommand(command, query) }))
    .filter((c) => c.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map((c) => c.command);
}

/** Groups in order of first appearance, each with its commands in the given order. */
export function groupCommands<T extends { group: string }>(commands: T[]): Array<{ group: string; items: T[] }> {
  const groups = new Map<string, T[]>();
  for (const c of commands) {
    const list = groups.get(c.group);
    if (list) list.push(c);
    else groups.set(c.group, [c]);
  }
  return [...groups].map(([group, items]) => ({ group, items }));
}

/** How many assistants the palette offers to launch. */
export const PALETTE_ASSISTANTS = 12;
