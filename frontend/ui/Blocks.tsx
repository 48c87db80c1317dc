import { AlertTriangle, CheckCircle2, X, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { IconButton } from "./Button";

export function Banner({
  tone,
  children,
  onDismiss,
  action,
}: {
  tone: "danger" | "accent" | "warning";
  children: ReactNode;
  onDismiss?(): void;
  action?: ReactNode;
}) {
  const Icon = tone === "accent" ? CheckCircle2 : AlertTriangle;
  return (
    <div className={`ui-banner ui-banner--${tone}`} role={tone === "danger" ? "alert" : "status"}>
      <Icon size={16} aria-hidden />
      <div className="ui-banner__text">{children}</div>
      {action}
      {onDismiss && <IconButton label="Dismiss" icon={X} size={14} onClick={onDismiss} tip={false} />}
    </div>
  );
}

export function EmptyState({
  icon: Icon,
  title,
  text,
  children,
}: {
  icon: LucideIcon;
  title: string;
  text: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="ui-empty">
      <div className="ui-empty__icon">
        <Icon size={20} aria-hidden />
      </div>
      <h3 className="ui-empty__title">{title}</h3>
      <p className="ui-empty__text">{text}</p>
      {children && <div className="ui-empty__actions">{children}</div>}
    </div>
  );
}

export function Skeleton({ width = "100%", height = 12 }: { width?: number | string; height?: number }) {
  return <span className="ui-skeleton" style={{ width, height }} />;
}

/** A table's shape while its rows load. */
export function TablePlaceholder({ rows, columns = 4, label = "Loading" }: { rows: number; columns?: number; label?: string }) {
  return (
    <div className="ui-table-wrap" aria-busy="true" aria-label={label} role="status">
      <table className="ui-table">
        <tbody>
          {Array.from({ length: rows }, (_, r) => (
            <tr key={r}>
              {Array.from({ length: columns }, (_, c) => (
                <td key={c}>
                  <Skeleton width={c === 0 ? "70%" : "50%"} height={c === 0 ? 14 : 11} />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function Meter({ value, max, accent = false, label }: { value: number; max: number; accent?: boolean; label?: string }) {
  const pct = max > 0 ? Math.min(100, Math.max(0, (value / max) * 100)) : 0;
  return (
    <div className="ui-meter" role="meter" aria-valuenow={value} aria-valuemin={0} aria-valuemax={max} aria-label={label}>
      <div className={accent ? "ui-meter__fill ui-meter__fill--accent" : "ui-meter__fill"} style={{ width: `${pct}%` }} />
    </div>
  );
}

/** The head of a screen: title with an optional count, one line of description, actions at the right. */
export function PageHeader({
  title,
  count,
  description,
  actions,
}: {
  title: ReactNode;
  count?: number;
  description?: ReactNode;
  actions?: ReactNode;
}) {
  return (
    <header className="ui-page-header">
      <div className="ui-page-header__text">
        <h1 className="ui-page-header__title">
          {title}
          {count ? <span className="ui-page-header__count">{count}</span> : null}
        </h1>
        {description && <p className="ui-page-header__description">{description}</p>}
      </div>
      {actions && <div className="ui-page-header__actions">{actions}</div>}
    </header>
  );
}
