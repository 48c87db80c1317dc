// What the update dialog, the banner and the sidebar footer control say in each state: pure,
// so every status is checked by a table.
import type { UpdateSnapshot, UpdateState } from "./updateController";

export type DialogIcon = "refresh" | "download" | "check" | "rocket";
export type StepState = "done" | "active" | "pending";

export interface DialogStep {
  label: string;
  state: StepState;
  detail?: string;
}

export interface DialogButton {
  label: string;
  action: "close" | "install" | "retry";
  primary?: boolean;
}

export interface DialogView {
  icon: DialogIcon;
  spinning: boolean;
  title: string;
  description: string;
  /** "v1.0.40 → v1.0.41" when the current version is known and differs. */
  versions: string | null;
  steps: DialogStep[] | null;
  progress: { value: number | null; left: string; right: string } | null;
  notice: boolean;
  error: string | null;
  buttons: DialogButton[];
}

const STEP_LABELS = ["Check for updates", "Download update", "Ready to install", "Install & restart"];

function steps(active: number, restarting: boolean, downloadDetail?: string): DialogStep[] {
  return STEP_LABELS.map((label, i) => ({
    label: i === 3 && restarting ? "Restart app" : label,
    state: i < active ? "done" : i === active ? "active" : "pending",
    ...(i === 1 && downloadDetail ? { detail: downloadDetail } : {}),
  }));
}

const percent = (progress: number) => Math.round(progress * 100);

export function dialogView(state: UpdateState, current: string | null, serviceHost: string): DialogView | null {
  const base = { spinning: false, versions: null, steps: null, progress: null, notice: false, error: null, buttons: [] };
  const versions = (version: string) => (current && current !== version ? `v${current} → v${version}` : null);
  switch (state.status) {
    case "idle":
      return null;
    case "checking":
      return {
        ...base,
        icon: "refresh",
        spinning: true,
        title: "Checking for updates",
        description: `Looking for a newer build on ${serviceHost}…`,
        steps: steps(0, false),
        progress: { value: null, left: "Contacting update server…", right: "" },
      };
    case "downloading":
      return {
        ...base,
        icon: "download",
        title: `Downloading v${state.version}`,
        description: "The update is downloading in the background. You can keep using Movra while this finishes.",
        versions: versions(state.version),
        steps: steps(1, false, state.progress > 0 ? `${percent(state.progress)}% complete` : undefined),
        progress:
          state.progress > 0
            ? { value: state.progress, left: "Downloading installer", right: `${percent(state.progress)}%` }
            : { value: null, left: "Downloading installer", right: "Starting…" },
      };
    case "ready-to-install":
      return {
        ...base,
        icon: "check",
        title: `Update ready — v${state.version}`,
        description: "The new version is downloaded and verified. Restart once to install — your session data is preserved.",
        versions: versions(state.version),
        steps: steps(2, false),
        notice: true,
        buttons: [
          { label: "Later", action: "close" },
          { label: "Restart to install", action: "install", primary: true },
        ],
      };
    case "installing": {
      const restarting = state.phase === "restarting";
      return {
        ...base,
        icon: "rocket",
        title: restarting ? "Restarting Movra" : "Installing update",
        description: restarting
          ? "Movra is closing and reopening with the new version. This usually takes a few seconds."
          : "Applying the update package. Please don't quit the app.",
        versions: versions(state.version),
        steps: steps(3, restarting),
        progress: { value: null, left: "Almost there…", right: "" },
      };
    }
    case "up-to-date":
      return {
        ...base,
        icon: "check",
        title: "You're up to date",
        description: current ? `You're running v${current}, the latest published release.` : "You're on the latest published release.",
        versions: versions(state.version),
        buttons: [{ label: "Done", action: "close", primary: true }],
      };
    case "error":
      return {
        ...base,
        icon: "refresh",
        title: "Update failed",
        description: state.message,
        error: state.message,
        buttons: [
          { label: "Close", action: "close" },
          { label: "Try again", action: "retry", primary: true },
        ],
      };
  }
}

/** Whether the banner shows: an update is available, or a check, download or ready update exists. */
export function bannerVisible(snapshot: UpdateSnapshot, available: boolean): boolean {
  const s = snapshot.state.status;
  return available || snapshot.checking || s === "downloading" || snapshot.downloaded !== null;
}

export function bannerView(snapshot: UpdateSnapshot, latest: string): { text: string; button: string; disabled: boolean } {
  const ready = snapshot.downloaded !== null;
  const downloading = snapshot.state.status === "downloading";
  const checking = snapshot.checking && !downloading;
  return {
    text: ready
      ? `Version ${latest} is downloaded. It installs only when you click Restart to install.`
      : `Version ${latest} is available. Nothing changes until you choose Update.`,
    button: checking ? "Checking…" : downloading ? "Downloading…" : ready ? "Restart to install" : "Update",
    disabled: checking || downloading,
  };
}

export interface FooterView {
  label: string;
  disabled: boolean;
  busy: boolean;
  /** Accent colour with a live dot. */
  highlight: boolean;
}

export function footerView(snapshot: UpdateSnapshot, available: boolean, latest: string, current: string | null): FooterView {
  const downloading = snapshot.state.status === "downloading";
  const checking = snapshot.checking && !downloading;
  const ready = snapshot.downloaded !== null;
  const label = checking
    ? "Checking…"
    : downloading
      ? "Downloading…"
      : ready
        ? "Restart to update"
        : available
          ? `Update to v${latest}`
          : current
            ? `v${current}`
            : "Check for updates";
  return { label, disabled: checking || downloading, busy: checking || downloading, highlight: ready || available };
}
