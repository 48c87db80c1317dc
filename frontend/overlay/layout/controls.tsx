// Small parts shared by the overlay's rows and panels: buttons with their shortcut chips,
// the logo, the status pill.

import { useEffect, useState, type ReactNode } from "react";
import { formatSessionTime } from "../liveView";
import { KeyCaps } from "./keyCaps";

interface ButtonProps {
  label: string;
  /** Replaces the label below 820 px. */
  short?: string;
  icon?: ReactNode;
  shortcut?: string;
  /** Show the shortcut as a chip (it is always in the accessible name). */
  chip?: boolean;
  variant?: "default" | "primary" | "danger" | "ghost";
  pressed?: boolean;
  disabled?: boolean;
  /** Hide the label below 560 px, leaving the icon. */
  iconOnlyNarrow?: boolean;
  className?: string;
  onClick(): void;
  accessibleName?: string;
  extra?: Record<string, string | boolean | undefined>;
}

export function OverlayButton({
  label,
  short,
  icon,
  shortcut,
  chip = false,
  variant = "default",
  pressed,
  disabled,
  iconOnlyNarrow,
  className,
  onClick,
  accessibleName,
  extra,
}: ButtonProps) {
  const name = accessibleName ?? (shortcut ? `${label} (${shortcut})` : label);
  const classes = ["ov-btn", `ov-btn--${variant}`, iconOnlyNarrow ? "ov-btn--narrow-icon" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <button
      type="button"
      className={classes}
      aria-label={name}
      aria-keyshortcuts={shortcut ? shortcut.replaceAll("⌘", "Meta+").replaceAll("⌥", "Alt+").replaceAll("⌃", "Control+") : undefined}
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
      {...extra}
    >
      {icon}
      <span className="ov-btn__label">
        {short ? (
          <>
            <span className="ov-long">{label}</span>
            <span className="ov-short">{short}</span>
          </>
        ) : (
          label
        )}
      </span>
      {shortcut && chip && <KeyCaps text={shortcut} className="ov-btn__chip" />}
    </button>
  );
}

export function LogoMark({ wordMark = true }: { wordMark?: boolean }) {
  return (
    <span className="ov-logo" role="img" aria-label="Movra">
      <img src="/logo-icon.svg" alt="" draggable={false} className="ov-logo__mark" />
      {wordMark && <span className="ov-logo__word">movra</span>}
    </span>
  );
}

/** Seconds since `since`, updated once a second by this element alone. */
function useSecondsSince(since: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return Math.max(0, Math.floor((now - since) / 1000));
}

export function StatusPill({ paused, openedAt }: { paused: boolean; openedAt: number }) {
  const elapsed = useSecondsSince(openedAt);
  return (
    <span className={paused ? "ov-status ov-status--paused" : "ov-status"}>
      <span className="ov-status__dot" aria-hidden />
      <span className="ov-status__label">{paused ? "Paused" : "Live"}</span>
      <span className="ov-status__time" aria-label="Interview duration">
        {formatSessionTime(elapsed)}
      </span>
    </span>
  );
}

export function PaneHeader({ title, icon, count, children }: { title: string; icon: ReactNode; count?: number; children?: ReactNode }) {
  return (
    <div className="ov-pane__header">
      <span className="ov-pane__title">
        {icon}
        <span className="ov-pane__name">{title}</span>
        {count !== undefined && count > 0 && <span className="ov-badge">{count}</span>}
      </span>
      <span className="ov-pane__actions">{children}</span>
    </div>
  );
}
