import * as Dialog from "@radix-ui/react-dialog";
import { AlertTriangle, Plus, Search } from "lucide-react";
import { useMemo, useState } from "react";
import { Avatar, Badge, Button, Kbd, KeyHints, useListNavigation } from "../../ui";
import { formatRelative } from "../formats";
import type { MeetingRecord, WorkspaceDocument } from "../records";
import { assistantContextLabel, assistantIdOf, hasContext, newestFirst } from "../assistants/contextForm";

export interface AssistantPickerProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  assistants: MeetingRecord[];
  documents: WorkspaceDocument[];
  onPick(assistant: MeetingRecord): void;
  onNewAssistant(): void;
}

/** Keyboard-first choice of a saved assistant to go live with. */
export function AssistantPicker({ open, onOpenChange, ...content }: AssistantPickerProps) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="ui-backdrop" />
        {/* Mounted only while open: however it closes, it reopens with no filter. */}
        <PickerContent {...content} />
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function PickerContent({ assistants, documents, onPick, onNewAssistant }: Omit<AssistantPickerProps, "open" | "onOpenChange">) {
  const [query, setQuery] = useState("");
  const matches = useMemo(() => {
    const q = query.trim().toLowerCase();
    return newestFirst(assistants).filter((a) => (a.company ?? "").toLowerCase().includes(q));
  }, [assistants, query]);
  const { highlight, setHighlight, reset, listRef, onKeyDown } = useListNavigation<MeetingRecord, HTMLUListElement>(matches, onPick);

  return (
    <Dialog.Content className="ui-dialog ws-command" onKeyDown={onKeyDown}>
      <Dialog.Title className="visually-hidden">Launch a saved assistant</Dialog.Title>
      <Dialog.Description className="visually-hidden">Pick an assistant to go live with</Dialog.Description>
      <div className="ws-command__search">
        <Search size={17} aria-hidden />
        <input
          autoFocus
          value={query}
          placeholder="Launch which assistant?"
          aria-label="Launch which assistant?"
          onChange={(e) => {
            setQuery(e.target.value);
            reset();
          }}
        />
      </div>
      <ul className="ws-command__list" ref={listRef} role="listbox" aria-label="Assistants">
        {matches.length === 0 ? (
          <li className="ws-command__empty">No assistant matches “{query}”.</li>
        ) : (
          matches.map((a, i) => {
            const ready = hasContext(a, documents);
            return (
              <li
                key={assistantIdOf(a)}
                data-index={i}
                role="option"
                aria-selected={i === highlight}
                className="ws-command__item"
                onMouseMove={() => setHighlight(i)}
                onClick={() => onPick(a)}
              >
                <Avatar name={a.company} size={28} />
                <span className="ws-command__text">
                  <span className="ws-command__label">{a.company || "Untitled assistant"}</span>
                  <span className="ws-command__sub">
                    {assistantContextLabel(a, documents) ?? "No context"} · {formatRelative(a.createdAt)}
                  </span>
                </span>
                {ready ? (
                  i === highlight && (
                    <span className="ws-command__hint">
                      Preview <Kbd>↵</Kbd>
                    </span>
                  )
                ) : (
                  <Badge tone="warning" icon={AlertTriangle}>
                    Needs context
                  </Badge>
                )}
              </li>
            );
          })
        )}
      </ul>
      <div className="ws-command__footer">
        <KeyHints move="choose" enter="preview" />
        <Button size="sm" variant="ghost" icon={Plus} onClick={onNewAssistant}>
          New assistant
        </Button>
      </div>
    </Dialog.Content>
  );
}
