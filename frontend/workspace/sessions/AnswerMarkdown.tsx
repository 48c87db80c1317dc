// An answer on the Sessions detail, read as Markdown: the overlay's renderer (markup in the
// text shown as text, only http, https and mailto links) in the workspace's colours. The
// overlay draws short answers without marks as plain prose; a kept answer is always read as
// Markdown, so a list or code without a fence reads the same as every other answer here.

import { AIResponseRenderer } from "../../ui/answer/AIResponseRenderer";

export function AnswerMarkdown({ text }: { text: string }) {
  if (!text.trim()) return <p className="ws-md">—</p>;
  return (
    <div className="ws-md">
      <AIResponseRenderer content={text} variant="workspace" rendering="structured" />
    </div>
  );
}
