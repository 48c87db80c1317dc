import { AlertTriangle, CheckCircle2, Download, Loader2, RefreshCw, Rocket, type LucideIcon } from "lucide-react";
import { Button, Modal } from "../ui";
import { isDismissible, type UpdateState } from "./updateController";
import { dialogView, type DialogButton, type DialogIcon, type DialogView } from "./updateTexts";
import "./update.css";

const ICONS: Record<DialogIcon, LucideIcon> = { refresh: RefreshCw, download: Download, check: CheckCircle2, rocket: Rocket };

/** The dialog's body for one state: steps, progress, the ready notice or the error. */
export function UpdateDialogBody({ view }: { view: DialogView }) {
  return (
    <div className="update-dialog__body">
      {view.steps && (
        <ol className="update-steps">
          {view.steps.map((step) => (
            <li key={step.label} className="update-steps__step" data-state={step.state}>
              <span className="update-steps__mark" aria-hidden>
                {step.state === "active" ? <Loader2 className="ui-spinner" size={13} /> : step.state === "done" ? "✓" : "·"}
              </span>
              <span className="update-steps__label">{step.label}</span>
              {step.detail && <span className="update-steps__detail">{step.detail}</span>}
            </li>
          ))}
        </ol>
      )}
      {view.progress && (
        <div className="update-progress">
          <div
            className="update-progress__bar"
            role="progressbar"
            aria-label={view.progress.left}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={view.progress.value === null ? undefined : Math.round(view.progress.value * 100)}
            data-indeterminate={view.progress.value === null}
          >
            <div
              className="update-progress__fill"
              style={view.progress.value === null ? undefined : { width: `${view.progress.value * 100}%` }}
            />
          </div>
          <div className="update-progress__labels">
            <span>{view.progress.left}</span>
            {view.progress.right && <span>{view.progress.right}</span>}
          </div>
        </div>
      )}
      {view.notice && (
        <p className="update-dialog__notice">
          Download complete. Click <strong>Restart to install</strong> when you&apos;re between tasks — Movra will reopen automatically.
        </p>
      )}
      {view.error && (
        <div className="update-dialog__error" role="alert">
          <AlertTriangle size={15} aria-hidden />
          <span>{view.error}</span>
        </div>
      )}
    </div>
  );
}

export interface UpdateDialogProps {
  state: UpdateState;
  open: boolean;
  currentVersion: string | null;
  serviceHost: string;
  onDismiss(): void;
  onInstall(): void;
  onRetry(): void;
}

export function UpdateDialog({ state, open, currentVersion, serviceHost, onDismiss, onInstall, onRetry }: UpdateDialogProps) {
  const view = dialogView(state, currentVersion, serviceHost);
  if (!view) return null;
  const Icon = ICONS[view.icon];
  const dismissible = isDismissible(state);
  const run = (b: DialogButton) => (b.action === "install" ? onInstall() : b.action === "retry" ? onRetry() : onDismiss());
  return (
    <Modal
      open={open}
      onOpenChange={(next) => {
        if (!next && dismissible) onDismiss();
      }}
      size="narrow"
      className={dismissible ? "update-dialog" : "update-dialog update-dialog--locked"}
      title={
        <span className="update-dialog__title">
          <span className="update-dialog__icon" data-status={state.status}>
            <Icon size={18} className={view.spinning ? "ui-spinner" : undefined} aria-hidden />
          </span>
          <span>
            {view.title}
            {view.versions && <span className="update-dialog__versions">{view.versions}</span>}
          </span>
        </span>
      }
      description={view.description}
      footer={
        view.buttons.length > 0 ? (
          <>
            {view.buttons.map((b) => (
              <Button key={b.label} variant={b.primary ? "primary" : "default"} onClick={() => run(b)}>
                {b.label}
              </Button>
            ))}
          </>
        ) : undefined
      }
    >
      <UpdateDialogBody view={view} />
    </Modal>
  );
}
