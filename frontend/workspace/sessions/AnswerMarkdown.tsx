// An answer as GitHub-flavoured Markdown. Raw HTML in the text is shown as text, never
// rendered; fenced code with a language is highlighted.

import hljs from "highlight.js/lib/core";
import bash from "highlight.js/lib/languages/bash";
import cpp from "highlight.js/lib/languages/cpp";
import csharp from "highlight.js/lib/languages/csharp";
import go from "highlight.js/lib/languages/go";
import java from "highlight.js/lib/languages/java";
import javascript from "highlight.js/lib/languages/javascript";
import json from "highlight.js/lib/languages/json";
import python from "highlight.js/lib/languages/python";
import rust from "highlight.js/lib/languages/rust";
import sql from "highlight.js/lib/languages/sql";
import typescript from "highlight.js/lib/languages/typescript";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";

for (const [name, lang] of Object.entries({ bash, cpp, csharp, go, java, javascript, json, python, rust, sql, typescript }))
  hljs.registerLanguage(name, lang);

function Code({ className, children }: { className?: string; children?: React.ReactNode }) {
  const lang = /language-([\w+#-]+)/.exec(className ?? "")?.[1];
  const text = String(children ?? "").replace(/\n$/, "");
  if (!lang) return <code className="ws-md__inline-code">{children}</code>;
  const known = hljs.getLanguage(lang);
  if (!known) return <code className="ws-md__code">{text}</code>;
  // highlight.js escapes the code's text; only its own spans are markup.
  return <code className="ws-md__code hljs" dangerouslySetInnerHTML={{ __html: hljs.highlight(text, { language: lang }).value }} />;
}

const components: Components = {
  code: ({ className, children }) => <Code className={className}>{children}</Code>,
  pre: ({ children }) => <pre className="ws-md__pre">{children}</pre>,
  a: ({ href, children }) => (
    <a href={href} target="_blank" rel="noreferrer noopener">
      {children}
    </a>
  ),
};

export function AnswerMarkdown({ text }: { text: string }) {
  if (!text.trim()) return <p className="ws-md">—</p>;
  return (
    <div className="ws-md">
      <ReactMarkdown remarkPlugins={[remarkGfm]} components={components} skipHtml={false}>
        {text}
      </ReactMarkdown>
    </div>
  );
}
