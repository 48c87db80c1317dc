import { memo, useEffect, useRef, useState } from "react";
import { Check, Copy } from "lucide-react";
import { copyText } from "../../shared/clipboard";
import { codeLanguage, highlightCode, useHighlighterReady } from "./highlight";

export const COPIED_FOR_MS = 1400;

function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const copy = async () => {
    try {
      await copyText(text);
    } catch {
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_FOR_MS);
  };
  return (
    <button
      type="button"
      className="ai-code-copy"
      data-no-drag
      aria-label={copied ? "Code copied" : "Copy code"}
      onClick={() => void copy()}
    >
      {copied ? <Check size={12} aria-hidden /> : <Copy size={12} aria-hidden />}
      <span>{copied ? "Copied" : "Copy"}</span>
    </button>
  );
}

interface CodeBlockProps {
  code: string;
  /** The fence's info text. */
  info?: string;
  overlay: boolean;
}

export const CodeBlock = memo(function CodeBlock({ code, info, overlay }: CodeBlockProps) {
  const ready = useHighlighterReady();
  const language = codeLanguage(info);
  const text = code.endsWith("\n") ? code.slice(0, -1) : code;
  return (
    <div className={`ai-code-block relative group${overlay ? " ai-code-block--overlay-surface" : ""}`} data-language={language}>
      <CopyButton text={text} />
      <pre className="ai-code-block__pre">
        <code className="ai-code-block__code">{ready ? highlightCode(text, language) : text}</code>
      </pre>
    </div>
  );
});
