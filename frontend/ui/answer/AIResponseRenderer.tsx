// One answer text, in the live overlay or the workspace: structured markdown or plain prose,
// chosen from the text and the answer mode. A streaming answer is drawn again on every update; finished
// blocks keep their elements, so only the growing end is read and drawn again.

import { memo, useMemo, type CSSProperties } from "react";
import { Markdown } from "./Markdown";
import { parseProse, type ProseSegment } from "./prose";
import { chooseRendering } from "./renderChoice";
import "./answer.css";

export interface AIResponseRendererProps {
  content: string;
  /** "overlay" in the live overlay; anything else takes the workspace's colours. */
  variant?: string;
  mode?: string;
  overlayTone?: string;
  /** The overlay's code surfaces (--movra-code-* custom properties), from its plate. */
  codeSurface?: CSSProperties;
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

const ProseView = memo(function ProseView({ content }: { content: string }) {
  const paragraphs = useMemo(() => parseProse(content), [content]);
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
    </div>
  );
});

export const AIResponseRenderer = memo(function AIResponseRenderer({
  content,
  variant = "overlay",
  mode,
  overlayTone = "dark",
  codeSurface,
}: AIResponseRendererProps) {
  const overlay = variant === "overlay";
  const tone = overlayTone === "light" ? "light" : "dark";
  const style = overlay ? codeSurface : undefined;
  const rendering = chooseRendering(content, mode);
  return (
    <div
      className={overlay ? "ai-response-render ai-response-render--overlay" : "ai-response-render"}
      data-tone={overlay ? tone : undefined}
      data-rendering={rendering}
      style={style}
    >
      {rendering === "structured" ? <Markdown content={content} overlay={overlay} /> : <ProseView content={content} />}
    </div>
  );
});
