// An answer on the Sessions detail, read and drawn as the overlay drew it live: the same
// renderer (markup in the text shown as text, only http, https and mailto links), in the
// workspace's colours.

import { AIResponseRenderer } from "../../ui/answer/AIResponseRenderer";

export function AnswerMarkdown({ text }: { text: string }) {
  if (!text.trim()) return <p className="ws-md">—</p>;
  return (
    <div className="ws-md">
      <AIResponseRenderer content={text} variant="workspace" />
    </div>
  );
}
