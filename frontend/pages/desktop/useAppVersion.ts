import { useEffect, useState } from "react";
import { appInfo, isHost } from "../../bridge/host";

/** The application version reported by the host; null in a browser or until known. */
export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    if (!isHost()) return;
    let live = true;
    appInfo().then(
      (info) => {
        if (live && typeof info?.version === "string") setVersion(info.version);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}
