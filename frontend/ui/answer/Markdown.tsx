// The structured rendering: markdown tokens as React elements. Markup that the answer
// carries (HTML tags, blocks) is shown as the text it is, and only http, https and mailto
// links become links: nothing in an answer can run in the page.

import { memo, useMemo, useState, type ReactNode } from "react";
import type { Token, Tokens } from "marked";
import { createBlockReader, lexMarkdown, type PlainToken } from "./blocks";
import { CodeBlock } from "./CodeBlock";

const NAMED_ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0", "#39": "'" };

/** The reader leaves character references as written; a page would decode them. */
export function decodeEntities(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(/&(#x[0-9a-f]{1,6}|#[0-9]{1,7}|[a-z]+[0-9]*);/gi, (whole, name: string) => {
    if (name[0] === "#") {
      const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : "\ufffd";
    }
    return NAMED_ENTITIES[name.toLowerCase()] ?? whole;
  });
}

/** The link target when it is one a click may open, else null. */
export function safeHref(href: string | null | undefined): string | null {
  if (!href) return null;
  // Control characters and spaces inside a scheme ("java\tscript:") are ignored by browsers.
  // eslint-disable-next-line no-control-regex
  const cleaned = href.replace(/[\u0000-\u0020\u007f]/g, "");
  return /^(https?:\/\/|mailto:)/i.test(cleaned) ? cleaned : null;
}

function inline(tokens: Token[] | undefined, overlay: boolean): ReactNode[] {
  if (!tokens) return [];
  return tokens.map((token, i) => inlineToken(token, i, overlay));
}

function inlineToken(token: Token, key: number, overlay: boolean): ReactNode {
  switch (token.type) {
    case "text": {
      const t = token as Tokens.Text;
      return t.tokens ? <span key={key}>{inline(t.tokens, overlay)}</span> : decodeEntities(t.text);
    }
    case "escape":
      return (token as Tokens.Escape).text;
    case "strong":
      return (
        <strong key={key} className="ai-md-strong">
          {inline((token as Tokens.Strong).tokens, overlay)}
        </strong>
      );
    case "em":
      return (
        <em key={key} className="ai-md-em">
          {inline((token as Tokens.Em).tokens, overlay)}
        </em>
      );
    case "del":
      return <del key={key}>{inline((token as Tokens.Del).tokens, overlay)}</del>;
    case "codespan":
      return (
        <code key={key} className="inline-code">
          {(token as Tokens.Codespan).text}
        </code>
      );
    case "br":
      return <br key={key} />;
    case "link": {
      const t = token as Tokens.Link;
      const href = safeHref(t.href);
      const children = inline(t.tokens, overlay);
      return href ? (
        <a key={key} className="ai-md-link" href={href} target="_blank" rel="noopener noreferrer">
          {children}
        </a>
      ) : (
        <span key={key}>{children}</span>
      );
    }
    case "image": {
      // Never fetched: an answer must not make the overlay load remote content.
      const t = token as Tokens.Image;
      const href = safeHref(t.href);
      const label = t.text || t.href;
      return href ? (
        <a key={key} className="ai-md-link" href={href} target="_blank" rel="noopener noreferrer">
          {label}
        </a>
      ) : (
        label
      );
    }
    case "checkbox":
      return <input key={key} type="checkbox" className="ai-md-task" checked={(token as Tokens.Checkbox).checked} disabled readOnly />;
    case "html":
    default:
      return token.raw;
  }
}

/**
 * One list item. A streamed list is read again whole while it grows, but its finished items
 * keep their text: compared by it, they are not drawn again.
 */
const ListItem = memo(
  function ListItem({ item, overlay }: { item: Tokens.ListItem; loose: boolean; overlay: boolean }) {
    return (
      <li className={item.task ? "ai-md-li ai-md-li--task" : "ai-md-li"}>
        {item.tokens.map((token, i) =>
          token.type === "text" || token.type === "checkbox" ? inlineToken(token, i, overlay) : block(token, i, overlay),
        )}
      </li>
    );
  },
  (a, b) => a.item.raw === b.item.raw && a.loose === b.loose && a.overlay === b.overlay,
);

function cellStyle(align: "center" | "left" | "right" | null) {
  return align ? { textAlign: align } : undefined;
}

function block(token: Token, key: number, overlay: boolean): ReactNode {
  switch (token.type) {
    case "space":
    case "def":
      return null;
    case "paragraph":
      return (
        <p key={key} className="ai-md-p">
          {inline((token as Tokens.Paragraph).tokens, overlay)}
        </p>
      );
    case "heading": {
      const t = token as Tokens.Heading;
      const level = t.depth <= 2 ? 2 : 3;
      return (
        <p key={key} role="heading" aria-level={t.depth} className={`ai-md-h ai-md-h${level}`}>
          {inline(t.tokens, overlay)}
        </p>
      );
    }
    case "code": {
      const t = token as Tokens.Code;
      return <CodeBlock key={key} code={t.text} info={t.lang} overlay={overlay} />;
    }
    case "blockquote":
      return (
        <blockquote key={key} className="ai-md-quote">
          {(token as Tokens.Blockquote).tokens.map((child, i) => block(child, i, overlay))}
        </blockquote>
      );
    case "list": {
      const t = token as Tokens.List;
      const items = t.items.map((item, i) => <ListItem key={i} item={item} loose={t.loose} overlay={overlay} />);
      return t.ordered ? (
        <ol key={key} className="ai-md-ol" start={typeof t.start === "number" && t.start !== 1 ? t.start : undefined}>
          {items}
        </ol>
      ) : (
        <ul key={key} className="ai-md-ul">
          {items}
        </ul>
      );
    }
    case "table": {
      const t = token as Tokens.Table;
      return (
        <div key={key} className="ai-md-table-wrap">
          <table className="ai-md-table">
            <thead>
              <tr>
                {t.header.map((cell, i) => (
                  <th key={i} style={cellStyle(cell.align)}>
                    {inline(cell.tokens, overlay)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {t.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, i) => (
                    <td key={i} style={cellStyle(cell.align)}>
                      {inline(cell.tokens, overlay)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    }
    case "hr":
      return <hr key={key} className="ai-md-hr" />;
    case "html":
      return (
        <p key={key} className="ai-md-p ai-md-raw">
          {token.raw.trim()}
        </p>
      );
    case "text": {
      const t = token as Tokens.Text;
      return (
        <p key={key} className="ai-md-p">
          {t.tokens ? inline(t.tokens, overlay) : decodeEntities(t.text)}
        </p>
      );
    }
    default:
      return (
        <p key={key} className="ai-md-p">
          {token.raw}
        </p>
      );
  }
}

/**
 * One top-level block. A block reads the same from the same text, so one whose text has not
 * changed (every finished block of a streaming answer) is not drawn again.
 */
const Block = memo(
  function Block({ token, overlay }: { token: Token | PlainToken; overlay: boolean }) {
    if (token.type === "plain") return <p className="ai-md-p ai-md-plain">{token.raw}</p>;
    return block(token as Token, 0, overlay);
  },
  (a, b) =>
    a.overlay === b.overlay &&
    (a.token === b.token || (a.token.type === b.token.type && a.token.raw === b.token.raw && !(a.token.type === "list"))),
);

export function Markdown({ content, overlay }: { content: string; overlay: boolean }) {
  // One reader per rendering: it keeps the finished blocks of the text it last read.
  const [reader] = useState(createBlockReader);
  const tokens = useMemo(() => reader.read(content), [reader, content]);
  return <>{tokens.map((token, i) => (token.type === "space" ? null : <Block key={i} token={token} overlay={overlay} />))}</>;
}

/**
 * The whole text read and drawn again, nothing kept: what every update would cost without
 * the finished blocks. The benchmark's baseline.
 */
export function WholeMarkdown({ content, overlay }: { content: string; overlay: boolean }) {
  return <>{lexMarkdown(content).map((token, i) => (token.type === "space" ? null : block(token, i, overlay)))}</>;
}
