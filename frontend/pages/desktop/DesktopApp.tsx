import { useEffect, useState } from "react";
import { desktopBridge } from "../../bridge/desktopBridge";
import { TitleBar } from "./TitleBar";
import { useAppVersion } from "./useAppVersion";
import { AuthGate } from "../../workspace/AuthGate";
import { Providers } from "../../workspace/Providers";
import { WorkspaceHome } from "../../workspace/WorkspaceHome";
import { LiveTranscript } from "../../transcription/LiveTranscript";

/** The page's mode: "/desktop?overlay=overlay" is the live overlay window. */
function isOverlayMode(): boolean {
  return new URLSearchParams(window.location.search).get("overlay") === "overlay";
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

  return (
    <Providers>
      <div className="desktop-panel" data-mode={overlay ? "overlay" : "workspace"} data-maximized={maximized}>
        <TitleBar version={version} maximized={maximized} onMaximizedChange={setMaximized} />
        <main className="desktop-body">
          {overlay ? (
            <LiveTranscript />
          ) : (
            <AuthGate>
              <WorkspaceHome />
            </AuthGate>
          )}
        </main>
      </div>
    </Providers>
  );
}
