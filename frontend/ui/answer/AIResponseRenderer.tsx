// One answer text, in the live overlay or the workspace: structured markdown or plain prose,
// chosen from the text and the answer mode. A streaming answer is drawn again on every update; finished
// blocks keep their elements, so only the growing end is read and drawn again. An answer is
// outside input: what it costs to draw is bounded, a link in it opens through the app's
// opener, and if drawing it fails anyway it is shown as plain text instead.

import { createContext, memo, useContext, useMemo, type CSSProperties, type MouseEvent } from "react";
import { ErrorBoundary } from "../ErrorBoundary";
import { STRUCTURED_LIMIT } from "./blocks";
import { Markdown } from "./Markdown";
import { parseProse, type ProseSegment } from "./prose";
import { chooseRendering, type Rendering } from "./renderChoice";
import "./answer.css";

export interface AIResponseRendererProps {
  content: string;
  /** "overlay" in the live overlay; anything else takes the workspace's colours. */
  variant?: string;
  mode?: string;
  overlayTone?: string;
  /** The overlay's code surfaces (--movra-code-* custom properties), from its plate. */
  codeSurface?: CSSProperties;
  /** Read as this whatever the text looks like (a kept answer is always Markdown). */
  rendering?: Rendering;
}

function segment(s: ProseSegment, key: number) {
  switch (s.kind) {
    case "code":
      return (
        <code key={key} className="inline-code">
          {s.text}
        </code>
      );
    case "bold":
      return (
        <strong key={key} className="ai-md-strong">
          {s.text}
        </strong>
      );
    case "italic":
      return (
        <em key={key} className="ai-md-em">
          {s.text}
        </em>
      );
    default:
      return s.text;
  }
}

/**
 * Opens a link of an answer: the workspace and the overlay hand it to the system browser.
 * Without one, a link is an ordinary link that opens a new browsing context.
 */
export const AnswerLinkOpener = createContext<((href: string) => void) | null>(null);

/** A prose answer's paragraphs; past the limit (cut at a line start) the rest stands as it is. */
function readProse(content: string): { paragraphs: ReturnType<typeof parseProse>; rest: string } {
  let cut = content.length;
  if (cut > STRUCTURED_LIMIT) {
    cut = content.lastIndexOf("\n", STRUCTURED_LIMIT - 1) + 1 || STRUCTURED_LIMIT;
  }
  return { paragraphs: parseProse(content.slice(0, cut)), rest: content.slice(cut) };
}

const ProseView = memo(function ProseView({ content }: { content: string }) {
  const { paragraphs, rest } = useMemo(() => readProse(content), [content]);
  return (
    <div className="ai-response-render__prose">
      {paragraphs.map((lines, p) => (
        <p key={p} className="ai-md-p">
          {lines.map((line, l) => (
            <span key={l}>
              {l > 0 && <br />}
              {line.map(segment)}
            </span>
          ))}
        </p>
      ))}
      {rest && <p className="ai-md-p ai-md-plain">{rest}</p>}
    </div>
  );
});

/** The answer as it stands, when drawing it failed. */
function PlainAnswer({ content }: { content: string }) {
  return (
    <div className="ai-response-render__prose">
      <p className="ai-md-p ai-md-note" role="note">
        This answer could not be formatted, so it is shown as plain text.
      </p>
      <p className="ai-md-p ai-md-plain">{content}</p>
    </div>
  );
}

export const AIResponseRenderer = memo(function AIResponseRenderer({
  content,
  variant = "overlay",
  mode,
  overlayTone = "dark",
  codeSurface,
  rendering: forced,
}: AIResponseRendererProps) {
  const overlay = variant === "overlay";
  const tone = overlayTone === "light" ? "light" : "dark";
  const style = overlay ? codeSurface : undefined;
  const rendering = forced ?? chooseRendering(content.slice(0, STRUCTURED_LIMIT), mode);
  const openLink = useContext(AnswerLinkOpener);
  const onClick = (e: MouseEvent<HTMLDivElement>) => {
    const link = e.target instanceof Element ? e.target.closest("a[href]") : null;
    const href = link?.getAttribute("href");
    if (!openLink || !href || e.defaultPrevented) return;
    e.preventDefault();
    openLink(href);
  };
  return (
    <div
      className={overlay ? "ai-response-render ai-response-render--overlay" : "ai-response-render"}
      data-tone={overlay ? tone : undefined}
      data-rendering={rendering}
      style={style}
      onClick={onClick}
    >
      <ErrorBoundary what="This answer" resetKey={content} fallback={() => <PlainAnswer content={content} />}>
        {rendering === "structured" ? <Markdown content={content} overlay={overlay} /> : <ProseView content={content} />}
      </ErrorBoundary>
    </div>
  );
});
