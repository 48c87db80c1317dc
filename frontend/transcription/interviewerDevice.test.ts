import { describe, expect, it } from "vitest";
import { chooseInterviewerDevice, describeInputDevices, type InputDevice } from "./interviewerDevice";

const d = (deviceId: string, label: string): InputDevice => ({ deviceId, label });

describe("chooseInterviewerDevice", () => {
  const mic = d("mic1", "Microphone Array (Realtek)");
  const voicemeeter = d("vm1", "VoiceMeeter Input (VB-Audio VoiceMeeter VAIO)");
  const stereoMix = d("sm1", "Stereo Mix (Realtek Audio)");
  const monitor = d("pa1", "Monitor of Built-in Audio Analog Stereo");
  const headset = d("hs1", "Headset");

  it.each([
    ["a saved microphone is skipped, without detection", [mic, stereoMix], "mic1", { kind: "saved-is-microphone", device: mic }],
    ["a saved VoiceMeeter input is used (it also names a loopback)", [mic, voicemeeter], "vm1", { kind: "saved", device: voicemeeter }],
    ["a saved device with a neutral name is used", [headset, stereoMix], "hs1", { kind: "saved", device: headset }],
    ["Stereo Mix is detected without a saved device", [mic, stereoMix], "", { kind: "detected", device: stereoMix, savedMissing: false }],
    ["a PulseAudio monitor is detected", [mic, monitor], "", { kind: "detected", device: monitor, savedMissing: false }],
    [
      "a missing saved device falls back to detection",
      [mic, stereoMix],
      "gone",
      { kind: "detected", device: stereoMix, savedMissing: true },
    ],
    ["nothing that looks like a loopback", [mic, headset], "", { kind: "none", savedMissing: false }],
    ["a missing saved device and nothing detected", [mic], "gone", { kind: "none", savedMissing: true }],
    ["no devices", [], "", { kind: "none", savedMissing: false }],
  ])("%s", (_name, devices, saved, choice) => {
    expect(chooseInterviewerDevice(devices, saved)).toEqual(choice);
  });

  it("never detects the default or communications entries", () => {
    const aliases = [d("default", "Default - Stereo Mix"), d("communications", "Communications - Stereo Mix"), stereoMix];
    expect(chooseInterviewerDevice(aliases, "")).toEqual({ kind: "detected", device: stereoMix, savedMissing: false });
    expect(chooseInterviewerDevice(aliases.slice(0, 2), "").kind).toBe("none");
  });

  it("writes labels in quotes and identifiers shortened", () => {
    expect(describeInputDevices([stereoMix, d("0123456789abcdef", "")])).toEqual([
      '"Stereo Mix (Realtek Audio)" sm1…',
      "unlabeled 01234567…",
    ]);
  });
});
