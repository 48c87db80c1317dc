// The plain rendering of a conversational answer: paragraphs of lines, where only inline
// code, bold and italic are recognised. Unmatched marks stay as they are.

export type ProseSegment = { kind: "text" | "code" | "bold" | "italic"; text: string };
/** Paragraphs, each a list of lines, each a list of segments. */
export type Prose = ProseSegment[][][];

const HEADING_MARKS = /^[ \t]*#+[ \t]*/gm;
const INLINE_CODE = /`([^`]+)`/g;
const BOLD = /\*\*([^*]+)\*\*/g;
const ITALIC = /[*_]([^*_\n]+?)[*_]/g;

/** Splits `text` at the matches of `pattern`, marking the matched inner text as `kind`. */
function splitBy(text: string, pattern: RegExp, kind: ProseSegment["kind"], rest: (part: string) => ProseSegment[]): ProseSegment[] {
  const out: ProseSegment[] = [];
  let at = 0;
  for (const match of text.matchAll(pattern)) {
    if (match.index > at) out.push(...rest(text.slice(at, match.index)));
    out.push({ kind, text: match[1] });
    at = match.index + match[0].length;
  }
  if (at < text.length) out.push(...rest(text.slice(at)));
  return out;
}

const plain = (text: string): ProseSegment[] => [{ kind: "text", text }];
const italics = (text: string) => splitBy(text, ITALIC, "italic", plain);
const bolds = (text: string) => splitBy(text, BOLD, "bold", italics);

export function proseLine(line: string): ProseSegment[] {
  return splitBy(line, INLINE_CODE, "code", bolds);
}

export function parseProse(content: string): Prose {
  return content
    .replace(HEADING_MARKS, "")
    .split(/\n{2,}/)
    .map((p) => p.trim())
    .filter((p) => p.length > 0)
    .map((p) => p.split("\n").map(proseLine));
}
