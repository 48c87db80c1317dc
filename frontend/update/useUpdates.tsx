import { useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { SERVICE_ORIGIN } from "../config";
import { UpdateBanner } from "./UpdateBanner";
import { UpdateController, type UpdateSnapshot } from "./updateController";
import { UpdateDialog } from "./UpdateDialog";
import { UpdateFooterControl } from "./UpdateFooterControl";
import { hostUpdater } from "./updater";
import { useLatestRelease } from "./latestRelease";
import { bannerVisible, footerView } from "./updateTexts";
import { isVersionNewer } from "./version";

function hostName(origin: string): string {
  try {
    return new URL(origin).host;
  } catch {
    return origin;
  }
}

export interface Updates {
  snapshot: UpdateSnapshot;
  check(): void;
  /** The banner, when an update is available or under way. */
  banner: ReactNode;
  footer: ReactNode;
  /** Present while the status is not "idle". */
  dialog: ReactNode;
}

/** The workspace page's update controller with its banner, footer control and dialog. */
export function useUpdates(currentVersion: string | null): Updates {
  // One controller for the page's life: the version arrives from the host after the first render.
  const [controller] = useState(() => new UpdateController(hostUpdater, currentVersion));
  useEffect(() => controller.setCurrentVersion(currentVersion), [controller, currentVersion]);
  const snapshot = useSyncExternalStore(controller.subscribe, controller.get);
  const latest = useLatestRelease().version;
  const available = currentVersion !== null && snapshot.downloaded === null && isVersionNewer(latest, currentVersion);
  const check = controller.runCheck;
  return {
    snapshot,
    check,
    banner: bannerVisible(snapshot, available) ? (
      <UpdateBanner snapshot={snapshot} latest={snapshot.downloaded?.version ?? latest} onUpdate={check} />
    ) : null,
    footer: <UpdateFooterControl view={footerView(snapshot, available, latest, currentVersion)} onCheck={check} />,
    dialog:
      snapshot.state.status === "idle" ? null : (
        <UpdateDialog
          state={snapshot.state}
          open={snapshot.dialogOpen}
          currentVersion={currentVersion}
          serviceHost={hostName(SERVICE_ORIGIN)}
          onDismiss={controller.dismiss}
          onInstall={() => void controller.installAndRestart()}
          onRetry={check}
        />
      ),
  };
}
