import * as Dialog from "@radix-ui/react-dialog";
import { AlertTriangle, Plus, Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Avatar, Badge, Button, Kbd, KeyHints } from "../../ui";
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
export function AssistantPicker({ open, onOpenChange, assistants, documents, onPick, onNewAssistant }: AssistantPickerProps) {
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const list = useRef<HTMLUListElement>(null);

  const matches = useMemo(() => {
    const q = query.trim().toLowerCase();
    return newestFirst(assistants).filter((a) => (a.company ?? "").toLowerCase().includes(q));
  }, [assistants, query]);

  useEffect(() => {
    list.current?.querySelector(`[data-index="${highlight}"]`)?.scrollIntoView({ block: "nearest" });
  }, [highlight]);

  const close = (next: boolean) => {
    if (!next) {
      setQuery("");
      setHighlight(0);
    }
    onOpenChange(next);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setHighlight((h) => Math.min(h + 1, Math.max(0, matches.length - 1)));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const picked = matches[highlight];
      if (picked) onPick(picked);
    }
  };

  return (
    <Dialog.Root open={open} onOpenChange={close}>
      <Dialog.Portal>
        <Dialog.Overlay className="ui-backdrop" />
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
                setHighlight(0);
              }}
            />
          </div>
          <ul className="ws-command__list" ref={list} role="listbox" aria-label="Assistants">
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
      </Dialog.Portal>
    </Dialog.Root>
  );
}
