// Which of the two renderings an answer gets. Short conversational answers usually carry
// no marks at all and read best as plain paragraphs; anything with structure, or an answer
// mode that always writes structure, goes through the markdown reader.

export type Rendering = "structured" | "prose";

const PROSE_MODES = new Set(["small-talk", "clarification"]);
const STRUCTURED_MODES = new Set(["coding", "system-design", "behavioral", "unified", "standard", "design", "brief"]);

const FENCED_CODE = /```[\s\S]*?```/;
const BOLD = /\*\*[^*\n]+\*\*/;
/** A bullet, a numbered item, a heading of one to three marks, or a quote. */
const BLOCK_LINE = /^[ \t]*(?:[-*+][ \t]|\d+\.[ \t]|#{1,3}[ \t]|>[ \t])/m;
/** A line with a text between two "|": a "|", then something not white, then a "|" (linear, unlike a regex with two open runs). */
function hasTableRow(content: string): boolean {
  for (let at = content.indexOf("|"); at >= 0;) {
    const end = content.indexOf("\n", at);
    const line = content.slice(at + 1, end < 0 ? content.length : end);
    const text = line.search(/\S/);
    if (text >= 0 && line.indexOf("|", text + (line[text] === "|" ? 1 : 0)) >= 0) return true;
    if (end < 0) return false;
    at = content.indexOf("|", end);
  }
  return false;
}
const TABLE_SEPARATOR = /^(?=[^\n]*\|)(?=[^\n]*-)[ \t|:-]+$/m;

export function chooseRendering(content: string, mode?: string): Rendering {
  if (mode && PROSE_MODES.has(mode)) return "prose";
  if (mode && STRUCTURED_MODES.has(mode)) return "structured";
  if (FENCED_CODE.test(content) || BOLD.test(content) || BLOCK_LINE.test(content)) return "structured";
  if (hasTableRow(content) && TABLE_SEPARATOR.test(content)) return "structured";
  return "prose";
}
