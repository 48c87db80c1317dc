// Microphone and screen permissions as seen from the page. The host answers the check and
// request commands itself (some hosts simply report "granted"); when it cannot, the
// webview's own permission query and the last known microphone answer stand in.

import { desktopBridge, isMacUserAgent, isWindowsUserAgent } from "../bridge/desktopBridge";
import { invoke, isHost } from "../bridge/host";

export type PermissionState = "granted" | "denied" | "prompt" | "unsupported";
export type PermissionKind = "microphone" | "screen";

export interface MicGrantResult {
  granted: boolean;
  reason?: string;
}

/** Set to "1" while the microphone was last found granted. */
export const MIC_GRANT_MEMO_KEY = "movra.desktop.micGranted";

const MAC_MIC_SETTINGS = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
const WINDOWS_MIC_SETTINGS = "ms-settings:privacy-microphone";

export const MIC_RESTRICTED_REASON = "Microphone access is restricted by system policy (e.g. parental controls or MDM).";
export const MIC_DENIED_REASON = "Microphone permission was denied. Enable it in System Settings → Privacy & Security → Microphone.";
export const MIC_API_UNAVAILABLE_REASON = "Microphone API is unavailable in this runtime.";
export const MIC_REQUEST_FAILED_REASON = "Microphone permission request failed.";

export function isDesktopRuntime(): boolean {
  return isHost();
}

// Storage can be unavailable (disabled or full); the memo is only a hint, so it is skipped then.
function readMemo(): boolean {
  try {
    return localStorage.getItem(MIC_GRANT_MEMO_KEY) === "1";
  } catch {
    return false;
  }
}

function writeMemo(granted: boolean): void {
  try {
    if (granted) localStorage.setItem(MIC_GRANT_MEMO_KEY, "1");
    else localStorage.removeItem(MIC_GRANT_MEMO_KEY);
  } catch {
    // See readMemo.
  }
}

/** The `state` of a host answer, or undefined when the command failed or answered oddly. */
async function hostState(cmd: string): Promise<string | undefined> {
  try {
    const answer = await invoke<{ state?: unknown } | null>(cmd);
    return typeof answer?.state === "string" ? answer.state : undefined;
  } catch {
    return undefined;
  }
}

function hasPermissionQuery(): boolean {
  return typeof navigator !== "undefined" && typeof navigator.permissions?.query === "function";
}

/** The webview's own answer for the microphone: "granted", "denied" or "prompt". */
async function queryMicrophone(): Promise<PermissionState> {
  const status = await navigator.permissions.query({ name: "microphone" as PermissionName });
  return status.state === "granted" || status.state === "denied" ? status.state : "prompt";
}

export async function getDesktopMicPermissionState(): Promise<PermissionState> {
  if (!isDesktopRuntime()) {
    if (!hasPermissionQuery()) return "prompt";
    try {
      return await queryMicrophone();
    } catch {
      return "prompt";
    }
  }

  let commandFailed = false;
  let state: string | undefined;
  try {
    const answer = await invoke<{ state?: unknown } | null>("check_microphone_permission");
    state = typeof answer?.state === "string" ? answer.state : undefined;
  } catch {
    commandFailed = true;
  }
  if (!commandFailed) {
    switch (state) {
      case "granted":
        writeMemo(true);
        return "granted";
      case "denied":
      case "restricted":
        writeMemo(false);
        return "denied";
      case "prompt":
        return "prompt";
      default:
        return "unsupported";
    }
  }

  if (!hasPermissionQuery()) return readMemo() ? "granted" : "prompt";
  try {
    return await queryMicrophone();
  } catch {
    return readMemo() ? "granted" : "unsupported";
  }
}

export async function hasDesktopMicGrant(): Promise<boolean> {
  return (await getDesktopMicPermissionState()) === "granted";
}

function describeError(error: unknown): string {
  const { name, message } = (error ?? {}) as { name?: unknown; message?: unknown };
  const parts = [name, message].filter((part): part is string => typeof part === "string" && part !== "");
  return parts.length ? parts.join(": ") : MIC_REQUEST_FAILED_REASON;
}

export async function requestDesktopMicGrantDetailed(): Promise<MicGrantResult> {
  if (isDesktopRuntime()) {
    switch (await hostState("request_microphone_permission")) {
      case "granted":
        writeMemo(true);
        return { granted: true };
      case "restricted":
        return { granted: false, reason: MIC_RESTRICTED_REASON };
      case "denied":
        return { granted: false, reason: MIC_DENIED_REASON };
    }
  }

  const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
  if (typeof media?.getUserMedia !== "function") return { granted: false, reason: MIC_API_UNAVAILABLE_REASON };
  try {
    // Opening the device is what makes the webview ask; the stream itself is not needed.
    const stream = await media.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
    writeMemo(true);
    return { granted: true };
  } catch (error) {
    writeMemo(false);
    return { granted: false, reason: describeError(error) };
  }
}

export async function requestDesktopMicGrant(): Promise<boolean> {
  return (await requestDesktopMicGrantDetailed()).granted;
}

export async function openDesktopMicSystemSettings(): Promise<void> {
  if (!isDesktopRuntime()) return;
  try {
    await invoke("open_permission_settings", { kind: "microphone" });
  } catch {
    if (isMacUserAgent()) await desktopBridge.openExternal(MAC_MIC_SETTINGS);
    else if (isWindowsUserAgent()) await desktopBridge.openExternal(WINDOWS_MIC_SETTINGS);
  }
}

export async function getDesktopScreenPermissionState(): Promise<PermissionState> {
  if (!isDesktopRuntime()) return "granted";
  switch (await hostState("check_screen_recording_permission")) {
    case "granted":
      return "granted";
    case "denied":
    case "restricted":
      return "denied";
    case "prompt":
      return "prompt";
    default:
      return "unsupported";
  }
}

/** The host's answer as it is ("restricted" included); "unsupported" when it has none. */
export async function requestDesktopScreenGrant(): Promise<string> {
  if (!isDesktopRuntime()) return "granted";
  return (await hostState("request_screen_recording_permission")) ?? "unsupported";
}

export async function openDesktopScreenSystemSettings(): Promise<void> {
  if (!isDesktopRuntime()) return;
  try {
    await invoke("open_permission_settings", { kind: "screen" });
  } catch {
    // Nothing else knows where the screen settings are.
  }
}

/**
 * The quiet request made after every sign-in in the host: asks for what is not granted
 * yet, in the background, and never fails. Call it whenever the session changes to a
 * signed-in one.
 */
export async function requestCaptureAccessAfterSignIn(): Promise<void> {
  if (!isDesktopRuntime()) return;
  try {
    if (!(await hasDesktopMicGrant())) await requestDesktopMicGrant();
    if ((await getDesktopScreenPermissionState()) !== "granted") await requestDesktopScreenGrant();
  } catch {
    // Background work: the gate before a live session asks again where it matters.
  }
}
