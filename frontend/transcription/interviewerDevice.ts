// Which audio input, if any, carries the other side of the call. Labels are all a page
// knows about a device, so the choice goes by words that the usual loopback and virtual
// cable devices have in their names (PulseAudio calls its loopbacks "Monitor of …").

export const LOOPBACK_LABEL_HINTS = [
  "stereo mix",
  "what u hear",
  "loopback",
  "monitor of",
  "wave out",
  "virtual cable",
  "cable output",
  "system audio",
  "vb-audio",
  "voicemeeter",
  "speakers",
] as const;

export const MIC_LABEL_HINTS = ["mic", "microphone", "array", "input"] as const;

/** The part of a MediaDeviceInfo the choice reads. */
export interface InputDevice {
  deviceId: string;
  label: string;
}

export type InterviewerDeviceChoice =
  | { kind: "saved"; device: InputDevice }
  /** The saved device exists but is named like a microphone: nothing is used. */
  | { kind: "saved-is-microphone"; device: InputDevice }
  | { kind: "detected"; device: InputDevice; savedMissing: boolean }
  | { kind: "none"; savedMissing: boolean };

const hasHint = (label: string, hints: readonly string[]) => {
  const lower = label.toLowerCase();
  return hints.some((hint) => lower.includes(hint));
};

export const looksLikeLoopback = (label: string) => hasHint(label, LOOPBACK_LABEL_HINTS);

/** Named like a microphone and like nothing that carries system audio. */
export const looksLikeMicrophone = (label: string) => hasHint(label, MIC_LABEL_HINTS) && !looksLikeLoopback(label);

/** The saved device when it is present and plausible, else the first loopback-looking input. */
export function chooseInterviewerDevice(devices: readonly InputDevice[], savedId: string): InterviewerDeviceChoice {
  let savedMissing = false;
  if (savedId) {
    const saved = devices.find((d) => d.deviceId === savedId);
    if (saved) return looksLikeMicrophone(saved.label) ? { kind: "saved-is-microphone", device: saved } : { kind: "saved", device: saved };
    savedMissing = true;
  }
  // The system's "default" and "communications" entries alias another device, whose label they copy.
  const detected = devices.find((d) => d.deviceId !== "default" && d.deviceId !== "communications" && looksLikeLoopback(d.label));
  return detected ? { kind: "detected", device: detected, savedMissing } : { kind: "none", savedMissing };
}

/** How the device list is written to the console: labels in quotes and shortened identifiers. */
export function describeInputDevices(devices: readonly InputDevice[]): string[] {
  return devices.map((d) => `${d.label ? `"${d.label}"` : "unlabeled"} ${d.deviceId.slice(0, 8)}…`);
}
