import * as Dialog from "@radix-ui/react-dialog";
import { Mic, Monitor, RefreshCw, Settings, ShieldCheck, type LucideIcon } from "lucide-react";
import { useEffect, useRef } from "react";
import { isDesktopRuntime, type PermissionKind } from "./permissions";
import { useSystemAccessState, type AccessState } from "./useSystemAccessState";
import "./systemAccess.css";

export const DEFAULT_ACCESS_TITLE = "Enable system access";
export const DEFAULT_ACCESS_DESCRIPTION =
  "Movra needs microphone and screenshot access to power the live assistant. Grant once and you won't be asked again.";

export interface SystemAccessModalProps {
  title?: string;
  description?: string;
  /** Whether screen capture is needed too; true unless said otherwise. */
  requireScreen?: boolean;
  onGranted: () => void;
  onCancel?: () => void;
}

export function badgeText(state: AccessState): string {
  switch (state) {
    case "granted":
      return "Allowed";
    case "denied":
      return "Blocked";
    case "checking":
      return "Checking";
    case "unsupported":
      return "Not required";
    default:
      return "Needed";
  }
}

function isSettled(state: AccessState): boolean {
  return state === "granted" || state === "unsupported";
}

interface AccessRowProps {
  kind: PermissionKind;
  icon: LucideIcon;
  label: string;
  line: string;
  state: AccessState;
  busy: boolean;
  onAllow(): void;
  onSettings(): void;
}

function AccessRow({ kind, icon: Icon, label, line, state, busy, onAllow, onSettings }: AccessRowProps) {
  return (
    <li className="system-access__row" data-kind={kind} data-state={state}>
      <Icon className="system-access__icon" size={20} aria-hidden />
      <div className="system-access__text">
        <span className="system-access__label">{label}</span>
        <span className="system-access__line">{line}</span>
      </div>
      <span className="system-access__badge" data-state={state}>
        {badgeText(state)}
      </span>
      {!isSettled(state) && (
        <div className="system-access__actions">
          {state !== "denied" && (
            <button type="button" className="system-access__button system-access__button--primary" disabled={busy} onClick={onAllow}>
              Allow
            </button>
          )}
          <button type="button" className="system-access__button" onClick={onSettings}>
            <Settings size={14} aria-hidden />
            Settings
          </button>
        </div>
      )}
    </li>
  );
}

/** The permission dialog in front of a live session; it answers by itself when nothing is missing. */
export function SystemAccessModal({
  title = DEFAULT_ACCESS_TITLE,
  description = DEFAULT_ACCESS_DESCRIPTION,
  requireScreen = true,
  onGranted,
  onCancel,
}: SystemAccessModalProps) {
  const access = useSystemAccessState();
  const showScreen = requireScreen && isDesktopRuntime();
  const satisfied = access.mic === "granted" && (!showScreen || isSettled(access.screen));

  const answered = useRef(false);
  const granted = useRef(onGranted);
  // The latest callback, for the effect below (which runs after this one).
  useEffect(() => {
    granted.current = onGranted;
  }, [onGranted]);
  useEffect(() => {
    if (satisfied && !answered.current) {
      answered.current = true;
      granted.current();
    }
  }, [satisfied]);

  const allowScreen = async () => {
    // A refusal here is usually final until the user changes it in the settings.
    if ((await access.requestScreen()) !== "granted") await access.openSettings("screen");
  };

  return (
    <Dialog.Root
      open
      onOpenChange={(open) => {
        if (!open) onCancel?.();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="system-access__backdrop" />
        <Dialog.Content className="system-access">
          <div className="system-access__head">
            <ShieldCheck className="system-access__head-icon" size={22} aria-hidden />
            <Dialog.Title className="system-access__title">{title}</Dialog.Title>
          </div>
          <Dialog.Description className="system-access__description">{description}</Dialog.Description>
          <ul className="system-access__rows">
            <AccessRow
              kind="microphone"
              icon={Mic}
              label="Microphone"
              line="Hears the interviewer for live transcription."
              state={access.mic}
              busy={access.busy}
              onAllow={() => void access.requestMic()}
              onSettings={() => void access.openSettings("microphone")}
            />
            {showScreen && (
              <AccessRow
                kind="screen"
                icon={Monitor}
                label="Screen capture"
                line="Lets the AI read coding questions on demand."
                state={access.screen}
                busy={access.busy}
                onAllow={() => void allowScreen()}
                onSettings={() => void access.openSettings("screen")}
              />
            )}
          </ul>
          <div className="system-access__footer">
            <button type="button" className="system-access__button" onClick={() => void access.refresh()}>
              <RefreshCw size={14} aria-hidden />
              Recheck
            </button>
            <span className="system-access__spacer" />
            {onCancel && (
              <button type="button" className="system-access__button" onClick={onCancel}>
                Not now
              </button>
            )}
            <button
              type="button"
              className="system-access__button system-access__button--primary"
              disabled={!satisfied}
              onClick={onGranted}
            >
              Continue
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
