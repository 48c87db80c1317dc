import { useEffect, useState } from "react";
import { desktopBridge } from "../../bridge/desktopBridge";
import { AuthGate } from "../../workspace/AuthGate";
import { Providers } from "../../workspace/Providers";
import { AnswerLinkOpener } from "../../ui/answer/AIResponseRenderer";
import { ErrorBoundary } from "../../ui/ErrorBoundary";
import { useAuthStatus } from "../../workspace/session";
import { PendingSessionSaves } from "../../overlay/pendingSaves";
import { LiveScreen } from "./LiveScreen";
import { ResizeHandles } from "./ResizeHandles";
import { TitleBar } from "./TitleBar";
import { useAppVersion } from "./useAppVersion";
import { Workspace } from "./Workspace";

const OVERLAY_MODES = new Set(["overlay", "header", "panel"]);

/** The page's mode: "/desktop?overlay=overlay" (or "header", "panel") is the live overlay. */
function isOverlayMode(): boolean {
  return OVERLAY_MODES.has(new URLSearchParams(window.location.search).get("overlay") ?? "");
}

function useMaximized(): [boolean, (m: boolean) => void] {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!desktopBridge.isDesktop()) return;
    let live = true;
    void desktopBridge.isMaximized().then((value) => {
      if (live) setMaximized(value);
    });
    const stop = desktopBridge.onMaximizeChange(setMaximized);
    return () => {
      live = false;
      stop();
    };
  }, []);
  return [maximized, setMaximized];
}

function WorkspaceWindow() {
  const version = useAppVersion();
  const [maximized, setMaximized] = useMaximized();
  const status = useAuthStatus();
  return (
    <div className="desktop-panel" data-mode="workspace" data-maximized={maximized}>
      {status !== "signed-in" && <TitleBar version={version} maximized={maximized} onMaximizedChange={setMaximized} />}
      <main className="desktop-body">
        <ErrorBoundary what="The workspace" actions={<ReloadButton />}>
          <AuthGate>
            <Workspace maximized={maximized} onMaximizedChange={setMaximized} version={version} />
          </AuthGate>
        </ErrorBoundary>
      </main>
      <PendingSessionSaves />
      {desktopBridge.isDesktop() && !maximized && <ResizeHandles />}
    </div>
  );
}

function ReloadButton() {
  return (
    <button type="button" className="error-boundary__button" onClick={() => window.location.reload()}>
      Reload window
    </button>
  );
}

/** The overlay's last resort: its view has a boundary of its own that keeps the session running. */
function OverlayWindow() {
  return (
    <ErrorBoundary
      what="The live overlay"
      className="error-boundary--overlay"
      actions={
        desktopBridge.isDesktop() && (
          <button type="button" className="error-boundary__button" onClick={() => void desktopBridge.closeLiveOverlayWindows("launch")}>
            Close overlay
          </button>
        )
      }
    >
      <LiveScreen />
    </ErrorBoundary>
  );
}

/** Links in answers open in the system browser (a new tab in a plain browser). */
const openAnswerLink = (href: string) => void desktopBridge.openExternal(href);

export function DesktopApp() {
  return (
    <Providers>
      <AnswerLinkOpener value={openAnswerLink}>{isOverlayMode() ? <OverlayWindow /> : <WorkspaceWindow />}</AnswerLinkOpener>
    </Providers>
  );
}
