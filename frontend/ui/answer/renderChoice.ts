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
const TABLE_ROW = /\|[^\n]*\S[^\n]*\|/;
const TABLE_SEPARATOR = /^(?=[^\n]*\|)(?=[^\n]*-)[ \t|:-]+$/m;

export function chooseRendering(content: string, mode?: string): Rendering {
  if (mode && PROSE_MODES.has(mode)) return "prose";
  if (mode && STRUCTURED_MODES.has(mode)) return "structured";
  if (FENCED_CODE.test(content) || BOLD.test(content) || BLOCK_LINE.test(content)) return "structured";
  if (TABLE_ROW.test(content) && TABLE_SEPARATOR.test(content)) return "structured";
  return "prose";
}
