// Markdown blocks of a growing answer. A streamed answer only ever grows at its end, and a
// block that is followed by a blank line and a new block starting at the margin can no
// longer change: no later text reopens it. Those finished blocks are kept (the same token
// objects, so their rendering is kept too) and only the text after them is read again.
// What comes out equals reading the whole text at once.

import { Lexer, type MarkedOptions, type Token } from "marked";

const OPTIONS: MarkedOptions = { gfm: true, breaks: false, pedantic: false };

/** A link reference definition makes earlier blocks depend on later text. */
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
const BLANK_LINE_END = /\n[ \t]*\n$/;

export function lexMarkdown(text: string): Token[] {
  return new Lexer(OPTIONS).lex(text);
}

export interface BlockReader {
  /** The top-level tokens of `text`. */
  read(text: string): Token[];
}

export function createBlockReader(lex: (text: string) => Token[] = lexMarkdown): BlockReader {
  let stableText = "";
  let stableTokens: Token[] = [];

  const reset = () => {
    stableText = "";
    stableTokens = [];
  };

  return {
    read(input) {
      const text = input.replace(/\r\n?/g, "\n");
      if (!text.startsWith(stableText) || DEFINITION.test(text)) reset();
      const tail = text.slice(stableText.length);
      const tailTokens = lex(tail);

      // The reader must account for every character, or offsets cannot be trusted.
      let covered = 0;
      for (const token of tailTokens) covered += token.raw.length;
      if (covered !== tail.length) {
        reset();
        return lex(text);
      }

      // Promote the tokens before the last cut point where nothing after can reach back.
      let offset = 0;
      let cut = 0;
      let cutOffset = 0;
      for (let i = 0; i < tailTokens.length - 1; i++) {
        offset += tailTokens[i].raw.length;
        const next = tailTokens[i + 1];
        if (next.type === "space") continue;
        const before = stableText.length + offset;
        if (BLANK_LINE_END.test(text.slice(Math.max(0, before - 64), before)) && !/^[ \t]/.test(next.raw)) {
          cut = i + 1;
          cutOffset = offset;
        }
      }
      const result = stableTokens.length === 0 ? tailTokens : [...stableTokens, ...tailTokens];
      if (cut > 0) {
        stableTokens = [...stableTokens, ...tailTokens.slice(0, cut)];
        stableText = text.slice(0, stableText.length + cutOffset);
      }
      return result;
    },
  };
}
