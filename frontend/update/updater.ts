// The host's updater (updater:check, updater:download, updater:install) and process restart.
// These reject on failure with the host's text; the update controller turns that into the
// dialog's error status.
import { currentLabel, invoke, isHost, listen } from "../bridge/host";

/** An update the host found: newer than the running version. */
export interface Update {
  version: string;
  currentVersion: string;
  date: string;
  body: string;
}

export type DownloadEvent =
  { event: "Started"; contentLength?: number } | { event: "Progress"; chunkLength: number } | { event: "Finished" };

export const DOWNLOAD_PROGRESS_EVENT = "updater://download-progress";

/** The host's texts for "nothing is published for this client" (no manifest, or none for this platform). */
const NOT_PUBLISHED = /^Check: (no update manifest is published|the update manifest has no entry for)/;

export function isNotPublished(error: unknown): boolean {
  return NOT_PUBLISHED.test(error instanceof Error ? error.message : String(error));
}

export interface Updater {
  isDesktop(): boolean;
  windowLabel(): string | null;
  check(): Promise<Update | null>;
  download(version: string, onEvent: (e: DownloadEvent) => void): Promise<void>;
  install(version: string): Promise<void>;
  restart(): Promise<void>;
}

export const hostUpdater: Updater = {
  isDesktop: isHost,
  windowLabel: currentLabel,
  check: async () => (await invoke<Update | null>("updater:check")) ?? null,
  async download(version, onEvent) {
    const unlisten = await listen<DownloadEvent>(DOWNLOAD_PROGRESS_EVENT, onEvent);
    try {
      await invoke("updater:download", { version });
    } finally {
      unlisten();
    }
  },
  install: async (version) => void (await invoke("updater:install", { version })),
  restart: async () => void (await invoke("process:restart")),
};
