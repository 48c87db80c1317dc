import { RefreshCw } from "lucide-react";
import { Tip } from "../ui";
import type { FooterView } from "./updateTexts";

/** The sidebar footer's version and update control. */
export function UpdateFooterControl({ view, collapsed, onCheck }: { view: FooterView; collapsed?: boolean; onCheck(): void }) {
  return (
    <Tip label="Check for updates" side="right">
      <button
        type="button"
        className="update-footer"
        data-highlight={view.highlight}
        disabled={view.disabled}
        aria-label={collapsed ? view.label : undefined}
        onClick={onCheck}
      >
        {view.highlight ? (
          <span className="update-footer__dot" aria-hidden />
        ) : (
          <RefreshCw size={12} className={view.busy ? "ui-spinner" : undefined} aria-hidden />
        )}
        {!collapsed && <span>{view.label}</span>}
      </button>
    </Tip>
  );
}
