import { useEffect, useState } from "react";
import { desktopBridge } from "../../bridge/desktopBridge";
import { AuthGate } from "../../workspace/AuthGate";
import { Providers } from "../../workspace/Providers";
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
        <AuthGate>
          <Workspace maximized={maximized} onMaximizedChange={setMaximized} version={version} />
        </AuthGate>
      </main>
      <PendingSessionSaves />
      {desktopBridge.isDesktop() && !maximized && <ResizeHandles />}
    </div>
  );
}

export function DesktopApp() {
  return <Providers>{isOverlayMode() ? <LiveScreen /> : <WorkspaceWindow />}</Providers>;
}
