import { Mic, Settings } from "lucide-react";
import { useEffect, useState } from "react";
import {
  getDesktopMicPermissionState,
  hasDesktopMicGrant,
  openDesktopMicSystemSettings,
  requestDesktopMicGrantDetailed,
} from "../../capture/permissions";
import { Badge, Button, type BadgeTone } from "../../ui";

type MicState = "allowed" | "blocked" | "checking" | "unset";

const BLOCKED = "Permission is blocked. Open system settings, allow microphone, then retry.";
const ENABLED = "Microphone permission is enabled.";
const BADGES: Record<MicState, [string, BadgeTone]> = {
  allowed: ["Allowed", "success"],
  blocked: ["Blocked", "danger"],
  checking: ["Checking", "neutral"],
  unset: ["Not set", "warning"],
};

export function MicrophoneRow() {
  const [state, setState] = useState<MicState>("checking");
  const [message, setMessage] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void getDesktopMicPermissionState().then((s) => {
      if (!live) return;
      if (s === "granted") {
        setState("allowed");
        setMessage(ENABLED);
      } else if (s === "denied") {
        setState("blocked");
        setMessage(BLOCKED);
      } else setState("unset");
    });
    return () => {
      live = false;
    };
  }, []);

  const allow = async () => {
    setState("checking");
    setMessage("Requesting microphone permission...");
    const result = await requestDesktopMicGrantDetailed();
    if (result.granted) {
      setState("allowed");
      setMessage(ENABLED);
    } else if ((await getDesktopMicPermissionState()) === "denied") {
      setState("blocked");
      setMessage(BLOCKED);
    } else {
      setState("blocked");
      setMessage(`Microphone access was not granted (${result.reason ?? "unknown"}). Please retry and click Allow.`);
    }
  };

  const openSettings = async () => {
    setMessage("Opening system settings...");
    await openDesktopMicSystemSettings();
    if (await hasDesktopMicGrant()) {
      setState("allowed");
      setMessage(ENABLED);
    } else {
      setState((await getDesktopMicPermissionState()) === "denied" ? "blocked" : "unset");
      setMessage("After enabling microphone access, click Enable microphone again.");
    }
  };

  const [badge, tone] = BADGES[state];
  return (
    <div className="ws-setting">
      <span className="ws-setting__icon">
        <Mic size={16} aria-hidden />
      </span>
      <div className="ws-setting__text">
        <strong>Microphone</strong>
        <span className="ws-muted" role="status">
          {message ?? "Lets the assistant hear the interviewer."}
        </span>
      </div>
      <Badge tone={tone}>{badge}</Badge>
      {state === "blocked" ? (
        <Button size="sm" icon={Settings} onClick={() => void openSettings()}>
          Open settings
        </Button>
      ) : state !== "allowed" ? (
        <Button size="sm" variant="primary" busy={state === "checking"} disabled={state === "checking"} onClick={() => void allow()}>
          Allow
        </Button>
      ) : null}
    </div>
  );
}
