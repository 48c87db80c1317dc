import { Copy, Minus, Square, X } from "lucide-react";
import { desktopBridge } from "../../bridge/desktopBridge";

/** Minimise, maximise or restore, and close, for the frameless window. */
export function WindowControls({ maximized, onMaximizedChange }: { maximized: boolean; onMaximizedChange(maximized: boolean): void }) {
  return (
    <div className="window-controls" data-movra-drag-region="false">
      <button
        type="button"
        className="window-controls__button"
        aria-label="Minimize"
        title="Minimize"
        onClick={() => void desktopBridge.minimize()}
      >
        <Minus size={15} aria-hidden />
      </button>
      <button
        type="button"
        className="window-controls__button"
        aria-label={maximized ? "Restore" : "Maximize"}
        title={maximized ? "Restore" : "Maximize"}
        onClick={() => void desktopBridge.maximizeToggle().then(onMaximizedChange)}
      >
        {maximized ? <Copy size={13} aria-hidden /> : <Square size={12} aria-hidden />}
      </button>
      <button
        type="button"
        className="window-controls__button window-controls__button--close"
        aria-label="Close"
        title="Close"
        onClick={() => void desktopBridge.close()}
      >
        <X size={15} aria-hidden />
      </button>
    </div>
  );
}
