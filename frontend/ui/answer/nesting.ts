// Limits on what the markdown reader is given. Its cost grows with how deeply quotes and
// lists nest (each level reads its content again, recursively: 20 KB of ">" overflows the
// stack) and, within one run of inline text, with the square of its emphasis marks. An
// answer is outside input, so the reader only ever sees text it can read quickly.

/** Quotes and list items an answer may nest; a deeper mark is shown as the text it is. */
export const MAX_NESTING = 12;
/** Inline text longer than this (one paragraph, item or cell) is shown without inline marks. */
export const INLINE_LIMIT = 4_000;

/** A container mark at the current position: a quote, a bullet, or a numbered item. */
const MARK = /^(?:>|[-+*](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$))/;

/**
 * How a line may open containers: every quote or list mark counts one level, and every
 * two columns of indentation one more (a nested item is indented by at least two). That
 * is never less than the nesting a CommonMark reader gives the line, so the bound holds
 * whatever the lines before it were.
 */
function boundLine(line: string): { line: string; at: number } | null {
  let depth = 0;
  let columns = 0;
  let i = 0;
  for (;;) {
    while (i < line.length && (line[i] === " " || line[i] === "\t")) {
      columns += line[i] === "\t" ? 4 : 1;
      i++;
    }
    const mark = MARK.exec(line.slice(i, i + 11));
    if (!mark) return null;
    depth += 1 + (columns >> 1);
    columns = 0;
    if (depth > MAX_NESTING) {
      // A backslash makes the mark plain text: before ">", "-", "+", "*", or before the
      // "." or ")" of a number.
      const at = mark[0].length === 1 ? i : i + mark[0].length - 1;
      return { line: `${line.slice(0, at)}\\${line.slice(at)}`, at };
    }
    i += mark[0].length;
  }
}

export interface BoundedText {
  text: string;
  /** Where backslashes were put, as offsets into `text`, ascending. */
  inserted: number[];
}

/**
 * `text` with every container mark past the allowed nesting escaped. Each line is bounded
 * on its own, so a text that grows at its end keeps its bounded beginning.
 */
export function boundNesting(text: string): BoundedText {
  if (!/[>\-+*.)]/.test(text)) return { text, inserted: [] };
  const inserted: number[] = [];
  const out: string[] = [];
  let offset = 0;
  for (const line of text.split("\n")) {
    const bounded = boundLine(line);
    if (bounded) {
      inserted.push(offset + bounded.at);
      out.push(bounded.line);
      offset += bounded.line.length + 1;
    } else {
      out.push(line);
      offset += line.length + 1;
    }
  }
  return inserted.length === 0 ? { text, inserted } : { text: out.join("\n"), inserted };
}

/** How many characters of the original text the first `boundedLength` bounded ones stand for. */
export function originalLength(bounded: BoundedText, boundedLength: number): number {
  let before = 0;
  while (before < bounded.inserted.length && bounded.inserted[before] < boundedLength) before++;
  return boundedLength - before;
}
