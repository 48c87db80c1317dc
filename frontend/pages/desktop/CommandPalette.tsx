import * as Dialog from "@radix-ui/react-dialog";
import { Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Avatar, KeyHints } from "../../ui";
import { groupCommands, rankCommands, type PaletteCommand } from "./palette";

export interface CommandPaletteProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  commands: PaletteCommand[];
}

export function CommandPalette({ open, onOpenChange, commands }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const list = useRef<HTMLDivElement>(null);
  const ranked = useMemo(() => rankCommands(commands, query), [commands, query]);
  const groups = useMemo(() => groupCommands(ranked), [ranked]);

  useEffect(() => {
    list.current?.querySelector(`[data-index="${highlight}"]`)?.scrollIntoView({ block: "nearest" });
  }, [highlight]);

  const close = () => {
    setQuery("");
    setHighlight(0);
    onOpenChange(false);
  };
  const run = (command: PaletteCommand | undefined) => {
    if (!command) return;
    close();
    // Right after closing, so a command that opens a dialog gets the focus.
    setTimeout(() => command.run(), 0);
  };

  let index = -1;
  return (
    <Dialog.Root open={open} onOpenChange={(o) => (o ? onOpenChange(true) : close())}>
      <Dialog.Portal>
        <Dialog.Overlay className="ui-backdrop" />
        <Dialog.Content
          className="ui-dialog ws-command palette"
          onKeyDown={(e) => {
            if (e.key === "ArrowDown") {
              e.preventDefault();
              setHighlight((h) => Math.min(h + 1, Math.max(0, ranked.length - 1)));
            } else if (e.key === "ArrowUp") {
              e.preventDefault();
              setHighlight((h) => Math.max(0, h - 1));
            } else if (e.key === "Enter") {
              e.preventDefault();
              run(ranked[highlight]);
            }
          }}
        >
          <Dialog.Title className="visually-hidden">Command menu</Dialog.Title>
          <Dialog.Description className="visually-hidden">Search pages and actions</Dialog.Description>
          <div className="ws-command__search">
            <Search size={17} aria-hidden />
            <input
              autoFocus
              value={query}
              placeholder="Search pages, assistants, actions…"
              aria-label="Search pages, assistants, actions…"
              onChange={(e) => {
                setQuery(e.target.value);
                setHighlight(0);
              }}
            />
          </div>
          <div className="ws-command__list" ref={list} role="listbox" aria-label="Commands">
            {ranked.length === 0 ? (
              <div className="ws-command__empty">No results for “{query}”</div>
            ) : (
              groups.map((g) => (
                <div key={g.group} role="group" aria-label={g.group}>
                  <div className="ws-command__group">{g.group}</div>
                  {g.items.map((c) => {
                    index++;
                    const i = index;
                    const Icon = c.icon;
                    return (
                      <div
                        key={c.id}
                        data-index={i}
                        role="option"
                        aria-selected={i === highlight}
                        className="ws-command__item"
                        onMouseMove={() => setHighlight(i)}
                        onClick={() => run(c)}
                      >
                        {c.avatarName !== undefined ? (
                          <Avatar name={c.avatarName} size={22} />
                        ) : Icon ? (
                          <Icon size={16} aria-hidden />
                        ) : null}
                        <span className="ws-command__label">{c.label}</span>
                        {c.hint && <span className="ws-command__hint">{c.hint}</span>}
                      </div>
                    );
                  })}
                </div>
              ))
            )}
          </div>
          <div className="ws-command__footer">
            <KeyHints move="navigate" enter="open" />
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
