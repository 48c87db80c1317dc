import { lazy, Suspense, useEffect, useState } from "react";
import { desktopBridge } from "../../bridge/desktopBridge";
import { TitleBar } from "./TitleBar";
import { useAppVersion } from "./useAppVersion";
import { AuthGate } from "../../workspace/AuthGate";
import { Providers } from "../../workspace/Providers";
import { WorkspaceHome } from "../../workspace/WorkspaceHome";
import { PendingSessionSaves } from "../../overlay/pendingSaves";

// Each window loads only its own screen: the overlay's capture, answer engine and
// renderer stay out of the workspace window, and the workspace out of the overlay.
const DesktopOverlay = lazy(() => import("../../overlay/DesktopOverlay").then((m) => ({ default: m.DesktopOverlay })));

/** The page's mode: "/desktop?overlay=overlay" is the live overlay window ("header" and "panel" name it too). */
function isOverlayMode(): boolean {
  return ["overlay", "header", "panel"].includes(new URLSearchParams(window.location.search).get("overlay") ?? "");
}

export function DesktopApp() {
  const version = useAppVersion();
  const [maximized, setMaximized] = useState(false);
  const overlay = isOverlayMode();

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

  if (overlay) {
    return (
      <Providers>
        <Suspense fallback={null}>
          <DesktopOverlay />
        </Suspense>
      </Providers>
    );
  }

  return (
    <Providers>
      <div className="desktop-panel" data-mode="workspace" data-maximized={maximized}>
        <TitleBar version={version} maximized={maximized} onMaximizedChange={setMaximized} />
        <main className="desktop-body">
          <AuthGate>
            <WorkspaceHome />
          </AuthGate>
        </main>
        <PendingSessionSaves />
      </div>
    </Providers>
  );
}
