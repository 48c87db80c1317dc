import type { ReactNode } from "react";
import { Copy, Minus, Square, X } from "lucide-react";
import { desktopBridge } from "../../bridge/desktopBridge";

interface TitleBarProps {
  version: string | null;
  maximized: boolean;
  onMaximizedChange(maximized: boolean): void;
}

/** The window's own title bar: the host draws no frame, so dragging starts here. */
export function TitleBar({ version, maximized, onMaximizedChange }: TitleBarProps) {
  const inHost = desktopBridge.isDesktop();
  const toggleMaximize = async () => onMaximizedChange(await desktopBridge.maximizeToggle());

  return (
    <header className="title-bar" data-movra-drag-region>
      <img className="title-bar__logo" src="/logo-icon.svg" alt="" draggable={false} />
      <span className="title-bar__name">Movra</span>
      {version && <span className="title-bar__version">v{version}</span>}
      <span className="title-bar__spacer" />
      {inHost && (
        <div className="title-bar__controls" data-movra-drag-region="false">
          <ControlButton label="Minimise" onClick={() => void desktopBridge.minimize()}>
            <Minus size={16} />
          </ControlButton>
          <ControlButton label={maximized ? "Restore" : "Maximise"} onClick={() => void toggleMaximize()}>
            {maximized ? <Copy size={14} /> : <Square size={14} />}
          </ControlButton>
          <ControlButton label="Close" className="title-bar__button--close" onClick={() => void desktopBridge.close()}>
            <X size={16} />
          </ControlButton>
        </div>
      )}
    </header>
  );
}

interface ControlButtonProps {
  label: string;
  className?: string;
  onClick(): void;
  children: ReactNode;
}

function ControlButton({ label, className, onClick, children }: ControlButtonProps) {
  return (
    <button
      type="button"
      className={className ? `title-bar__button ${className}` : "title-bar__button"}
      aria-label={label}
      title={label}
      data-movra-drag-region="false"
      onClick={onClick}
    >
      {children}
    </button>
  );
}
