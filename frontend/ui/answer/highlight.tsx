// Syntax highlighting for code blocks, loaded on first use. Until it has arrived a block
// shows its code unhighlighted, in the same colours the overlay gives most tokens anyway.
// Tokens become React elements: code is never put into the page as markup.

import { useSyncExternalStore, type ReactNode } from "react";
import type { TokenStream } from "prismjs";

type PrismApi = typeof import("prismjs");

let prism: PrismApi | null = null;
let loading: Promise<void> | null = null;
const waiting = new Set<() => void>();

export function loadHighlighter(): Promise<void> {
  loading ??= import("./prismLanguages").then(
    (module) => {
      prism = module.default;
      for (const notify of [...waiting]) notify();
    },
    (error) => {
      // Offline or a broken chunk: code stays plain, and the next block tries again.
      loading = null;
      console.warn("Syntax highlighter unavailable:", error);
    },
  );
  return loading;
}

function subscribe(notify: () => void): () => void {
  waiting.add(notify);
  void loadHighlighter();
  return () => void waiting.delete(notify);
}

/** Whether the highlighter is here; asks for it on first use. */
export function useHighlighterReady(): boolean {
  return useSyncExternalStore(
    subscribe,
    () => prism !== null,
    () => false,
  );
}

const ALIASES: Record<string, string> = {
  "c++": "cpp",
  "c#": "csharp",
  golang: "go",
  rs: "rust",
  zsh: "bash",
  console: "bash",
  ps1: "powershell",
  dockerfile: "docker",
  jsonc: "json",
};

/** The fence's language as the highlighter names it; answers without one are JavaScript. */
export function codeLanguage(info: string | undefined): string {
  const name = (info ?? "").trim().split(/\s+/)[0].toLowerCase();
  return name || "javascript";
}

function render(stream: TokenStream, key: string): ReactNode {
  if (typeof stream === "string") return stream;
  if (Array.isArray(stream)) return stream.map((part, i) => render(part, `${key}.${i}`));
  const alias = stream.alias ? ` ${Array.isArray(stream.alias) ? stream.alias.join(" ") : stream.alias}` : "";
  return (
    <span key={key} className={`token ${stream.type}${alias}`}>
      {render(stream.content, key)}
    </span>
  );
}

/** The highlighted code, or the plain text when the highlighter or the language is missing. */
export function highlightCode(code: string, language: string): ReactNode {
  if (!prism) return code;
  const grammar = prism.languages[ALIASES[language] ?? language];
  if (!grammar) return code;
  try {
    return render(prism.tokenize(code, grammar), "t");
  } catch {
    return code;
  }
}
