// The update flow of one workspace page: check, download, install and restart, and the
// dialog's state. Plain code over an Updater, so it is tested without a host.
import { isNotPublished, type Update, type Updater } from "./updater";

export type UpdateState =
  | { status: "idle" }
  | { status: "checking" }
  | { status: "downloading"; version: string; progress: number; canBackground: false }
  | { status: "ready-to-install"; version: string }
  | { status: "installing"; version: string; phase: "installing" | "restarting" }
  | { status: "up-to-date"; version: string }
  | { status: "error"; message: string };

export interface UpdateSnapshot {
  state: UpdateState;
  /** The update downloaded and verified in this page, waiting for a restart. */
  downloaded: Update | null;
  checking: boolean;
  lastCheckedAt: number | null;
  dialogOpen: boolean;
}

export const NOT_PUBLISHED_MESSAGE = "No published desktop update was found yet. Try again after the release is live.";
export const CHECK_FAILED_MESSAGE = "Could not check for updates. Check your connection and try again.";

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class UpdateController {
  private snapshot: UpdateSnapshot = {
    state: { status: "idle" },
    downloaded: null,
    checking: false,
    lastCheckedAt: null,
    dialogOpen: false,
  };
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly updater: Updater,
    /** The running version from the host; null when the host gave none (yet). */
    private currentVersion: string | null,
    private readonly now: () => number = Date.now,
    private readonly logError: (text: string, error: unknown) => void = (text, error) => console.error(text, error),
  ) {}

  get = (): UpdateSnapshot => this.snapshot;

  setCurrentVersion(version: string | null): void {
    this.currentVersion = version;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<UpdateSnapshot>) {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const l of this.listeners) l();
  }

  /** The manual check: also what the banner, the footer control and "Try again" run. */
  check = async (): Promise<void> => {
    if (!this.updater.isDesktop() || this.snapshot.checking) return;
    const waiting = this.snapshot.downloaded;
    if (waiting) {
      this.set({ state: { status: "ready-to-install", version: waiting.version }, dialogOpen: true });
      return;
    }
    this.set({ checking: true, state: { status: "checking" }, dialogOpen: true });
    try {
      if (this.updater.windowLabel() !== "main") {
        this.set({ state: { status: "idle" }, dialogOpen: false });
        return;
      }
      let update: Update | null;
      try {
        update = await this.updater.check();
      } catch (error) {
        if (isNotPublished(error)) this.set({ state: { status: "error", message: NOT_PUBLISHED_MESSAGE } });
        else {
          this.logError("Failed to check for updates:", error);
          this.set({ state: { status: "error", message: CHECK_FAILED_MESSAGE } });
        }
        return;
      } finally {
        this.set({ lastCheckedAt: this.now() });
      }
      if (!update) {
        this.set({ state: { status: "up-to-date", version: this.currentVersion ?? "latest" } });
        return;
      }
      await this.download(update);
    } finally {
      this.set({ checking: false });
    }
  };

  private async download(update: Update) {
    const version = update.version;
    let total = 0;
    let received = 0;
    this.set({ state: { status: "downloading", version, progress: 0, canBackground: false } });
    try {
      await this.updater.download(version, (e) => {
        if (e.event === "Started") total = e.contentLength ?? 0;
        else if (e.event === "Progress") {
          received += e.chunkLength;
          const progress = total > 0 ? Math.min(1, received / total) : 0;
          this.set({ state: { status: "downloading", version, progress, canBackground: false } });
        }
      });
      this.set({ downloaded: update, state: { status: "ready-to-install", version }, dialogOpen: true });
    } catch (error) {
      this.set({ state: { status: "error", message: messageOf(error) }, dialogOpen: true });
    }
  }

  installAndRestart = async (): Promise<void> => {
    const update = this.snapshot.downloaded;
    if (!update) return;
    const version = update.version;
    try {
      this.set({ dialogOpen: true, state: { status: "installing", version, phase: "installing" } });
      await this.updater.install(version);
      this.set({ state: { status: "installing", version, phase: "restarting" } });
      await this.updater.restart();
    } catch (error) {
      this.set({ state: { status: "error", message: messageOf(error) }, dialogOpen: true });
    }
  };

  /** The check for event handlers, which take no promise. */
  runCheck = (): void => void this.check();

  /** Dismissal (close button, Escape, a click outside): only where nothing is under way. */
  dismiss = (): void => {
    const { status } = this.snapshot.state;
    if (status === "ready-to-install") this.set({ dialogOpen: false });
    else if (status === "up-to-date" || status === "error") this.set({ dialogOpen: false, state: { status: "idle" } });
  };
}

export const isDismissible = (state: UpdateState): boolean =>
  state.status === "ready-to-install" || state.status === "up-to-date" || state.status === "error";
