import { ArrowDown, ArrowUp, CornerDownLeft, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

export type BadgeTone = "neutral" | "accent" | "success" | "warning" | "danger" | "info";

export function Badge({ tone = "neutral", icon: Icon, children }: { tone?: BadgeTone; icon?: LucideIcon; children: ReactNode }) {
  return (
    <span className={tone === "neutral" ? "ui-badge" : `ui-badge ui-badge--${tone}`}>
      {Icon && <Icon size={11} aria-hidden />}
      {children}
    </span>
  );
}

export function Kbd({ children }: { children: ReactNode }) {
  return <kbd className="ui-kbd">{children}</kbd>;
}

/** The arrow and Enter key hints at the foot of a keyboard-driven list. */
export function KeyHints({ move, enter }: { move: string; enter: string }) {
  return (
    <span className="ws-command__keys">
      <Kbd>
        <ArrowUp size={10} />
      </Kbd>
      <Kbd>
        <ArrowDown size={10} />
      </Kbd>
      {move}
      <Kbd>
        <CornerDownLeft size={10} />
      </Kbd>
      {enter}
    </span>
  );
}
