import * as Dialog from "@radix-ui/react-dialog";
import { Search } from "lucide-react";
import { useMemo, useState } from "react";
import { Avatar, KeyHints, useListNavigation } from "../../ui";
import { groupCommands, rankCommands, type PaletteCommand } from "./palette";

export interface CommandPaletteProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  commands: PaletteCommand[];
}

export function CommandPalette({ open, onOpenChange, commands }: CommandPaletteProps) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="ui-backdrop" />
        {/* Mounted only while open: the query and the highlight start afresh each time. */}
        <PaletteContent commands={commands} close={() => onOpenChange(false)} />
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function PaletteContent({ commands, close }: { commands: PaletteCommand[]; close(): void }) {
  const [query, setQuery] = useState("");
  const groups = useMemo(() => groupCommands(rankCommands(commands, query)), [commands, query]);
  // The rows as drawn, group by group: the order the highlight walks and Enter runs.
  const rows = useMemo(() => groups.flatMap((g) => g.items), [groups]);
  const run = (command: PaletteCommand) => {
    close();
    // Right after closing, so a command that opens a dialog gets the focus.
    setTimeout(() => command.run(), 0);
  };
  const { highlight, setHighlight, reset, listRef, onKeyDown } = useListNavigation<PaletteCommand, HTMLDivElement>(rows, run);

  let index = -1;
  return (
    <Dialog.Content className="ui-dialog ws-command palette" onKeyDown={onKeyDown}>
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
            reset();
          }}
        />
      </div>
      <div className="ws-command__list" ref={listRef} role="listbox" aria-label="Commands">
        {rows.length === 0 ? (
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
                    {c.avatarName !== undefined ? <Avatar name={c.avatarName} size={22} /> : Icon ? <Icon size={16} aria-hidden /> : null}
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
  );
}
