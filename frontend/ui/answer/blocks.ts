// Markdown blocks of a growing answer. A streamed answer only ever grows at its end, and a
// block that is followed by a blank line and a new block starting at the margin can no
// longer change: no later text reopens it. Those finished blocks are kept (the same token
// objects, so their rendering is kept too) and only the text after them is read again.
// What comes out equals reading the whole text at once, within the reader's limits: the
// text read as markdown is bounded (nesting, inline runs, length), so one update's work is
// bounded whatever the answer holds; text past a limit is shown as it stands.

import { Lexer, type MarkedOptions, type Token, type TokensList } from "marked";
import { INLINE_LIMIT, boundNesting, originalLength } from "./nesting";

const OPTIONS: MarkedOptions = { gfm: true, breaks: false, pedantic: false };

/** The most of an answer read as markdown; the rest is shown as plain text. */
export const STRUCTURED_LIMIT = 32_000;
/**
 * While an answer streams, the most of its unfinished end read again on each update. Past
 * it the end shows as plain text until its block finishes, or the whole answer does.
 */
export const LIVE_TAIL_LIMIT = 4_000;

/** A link reference definition makes earlier blocks depend on later text. */
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
const BLANK_LINE_END = /\n[ \t]*\n$/;

/** Text shown as it stands, past the reader's limits. */
export interface PlainToken {
  type: "plain";
  raw: string;
}

/** The reader: inline text past the limit stays unparsed (emphasis is quadratic in marked). */
class BoundedLexer extends Lexer {
  override lex(src: string): TokensList {
    this.blockTokens(src.replace(/\r\n?/g, "\n"), this.tokens);
    for (const next of this.inlineQueue) {
      this.state.inRawBlock = false;
      if (next.src.length <= INLINE_LIMIT) this.inlineTokens(next.src, next.tokens);
      else next.tokens.push({ type: "text", raw: next.src, text: next.src, escaped: false });
    }
    this.inlineQueue = [];
    return this.tokens;
  }
}

/** Markdown tokens of text that is within the limits (nesting is bounded here). */
export function lexMarkdown(text: string): Token[] {
  return new BoundedLexer(OPTIONS).lex(boundNesting(text).text);
}

/** Where to stop reading: the last line start within `limit`, else `limit` itself. */
function cutAt(text: string, limit: number): number {
  if (text.length <= limit) return text.length;
  if (limit <= 0) return 0;
  const line = text.lastIndexOf("\n", limit - 1) + 1;
  return line > 0 ? line : limit;
}

export interface BlockReader {
  /** The top-level tokens of `text`; a plain token last when part of it is past the limits. */
  read(text: string): (Token | PlainToken)[];
}

/** `lex` reads text whose nesting is already bounded. */
export function createBlockReader(lex: (text: string) => Token[] = (text) => new BoundedLexer(OPTIONS).lex(text)): BlockReader {
  // The finished blocks: the original text they stand for, and their tokens.
  let stableText = "";
  let stableTokens: Token[] = [];
  let lastText = "";

  const reset = () => {
    stableText = "";
    stableTokens = [];
  };

  return {
    read(input) {
      const text = input.replace(/\r\n?/g, "\n");
      // Growing text is a stream still arriving: only a bounded end of it is read again.
      const live = lastText !== "" && text.length > lastText.length && text.startsWith(lastText);
      lastText = text;
      if (!text.startsWith(stableText) || DEFINITION.test(text)) reset();

      const room = Math.max(0, STRUCTURED_LIMIT - stableText.length);
      const rest = text.slice(stableText.length);
      const cut = cutAt(rest, live ? Math.min(room, LIVE_TAIL_LIMIT) : room);
      const plain: PlainToken[] = cut < rest.length ? [{ type: "plain", raw: rest.slice(cut) }] : [];
      // Bounding works line by line and the finished blocks end at a line start, so the
      // end can be bounded on its own.
      const tail = boundNesting(rest.slice(0, cut));
      const tailTokens = lex(tail.text);

      // The reader must account for every character, or offsets cannot be trusted and
      // nothing is promoted.
      let covered = 0;
      for (const token of tailTokens) covered += token.raw.length;
      const exact = covered === tail.text.length;

      // Promote the tokens before the last cut point where nothing after can reach back.
      let offset = 0;
      let promoted = 0;
      let promotedLength = 0;
      for (let i = 0; exact && i < tailTokens.length - 1; i++) {
        offset += tailTokens[i].raw.length;
        const next = tailTokens[i + 1];
        if (next.type === "space") continue;
        const before = (stableText.slice(-64) + tail.text.slice(Math.max(0, offset - 64), offset)).slice(-64);
        if (BLANK_LINE_END.test(before) && !/^[ \t]/.test(next.raw)) {
          promoted = i + 1;
          promotedLength = offset;
        }
      }
      const result = stableTokens.length === 0 ? [...tailTokens, ...plain] : [...stableTokens, ...tailTokens, ...plain];
      if (promoted > 0) {
        stableTokens = [...stableTokens, ...tailTokens.slice(0, promoted)];
        stableText = text.slice(0, stableText.length + originalLength(tail, promotedLength));
      }
      return result;
    },
  };
}
