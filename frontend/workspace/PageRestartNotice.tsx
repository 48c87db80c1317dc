import { useEffect } from "react";
import { invoke, isHost } from "../bridge/host";
import { toast } from "../ui";

/** What the user is told after the host reloaded this window's page because its web process ended. */
export function pageRestartText(reason: unknown): string | null {
  if (reason === "memory") return "Movra ran out of memory and reloaded this window. Your live session and unsaved sessions were kept.";
  if (typeof reason === "string" && reason !== "")
    return "Movra's page stopped unexpectedly and was reloaded. Your live session and unsaved sessions were kept.";
  return null;
}

/** Asks the host once per page load whether this page is a reload after a crash, and says so. */
export function PageRestartNotice() {
  useEffect(() => {
    if (!isHost()) return;
    invoke("take_page_restart_notice").then(
      (reason) => {
        const text = pageRestartText(reason);
        if (text) toast.error(text);
      },
      () => undefined,
    );
  }, []);
  return null;
}
