// Watching capture's health while a screen owns it: device changes, ended tracks and a
// periodic check that the user's side is still heard, each leading to a restart.

import type { ControllerDeps } from "./captureController";

export const HEALTH_CHECK_MS = 12000;
export const DEVICE_CHANGE_SETTLE_MS = 400;

/** What the watch reads of the controller. */
export interface HealthView {
  /** The page's media channels now: their tracks are watched. */
  mediaChannels(): { speaker: string; stream: MediaStream }[];
  stopping(): boolean;
  starting(): boolean;
  micLive(): boolean;
  interviewerLive(): boolean;
  scheduleRestart(reason: string): void;
}

/** Device changes, ended tracks and a periodic check while this screen owns capture. */
export function superviseHealth(deps: ControllerDeps, c: HealthView): () => void {
  const timers = new Set<unknown>();
  const devices = deps.deviceEvents();
  const onDeviceChange = () => {
    if (!deps.isRecording()) return;
    const timer = deps.setTimeout(() => {
      timers.delete(timer);
      const tracks = c.mediaChannels().flatMap((m) => m.stream.getAudioTracks());
      if (tracks.length > 0 && !tracks.every((t) => t.readyState === "live")) {
        deps.flow("deepgram.devicechange");
        c.scheduleRestart("media-devicechange");
      }
    }, DEVICE_CHANGE_SETTLE_MS);
    timers.add(timer);
  };
  devices?.addEventListener("devicechange", onDeviceChange);

  const watched = c.mediaChannels().flatMap((m) =>
    m.stream.getAudioTracks().map((track) => {
      const reason = m.speaker === "user" ? "mic-track-ended" : "interviewer-track-ended";
      const onEnded = () => {
        if (c.stopping() || !deps.isRecording()) return;
        deps.flow("deepgram.track_ended", { reason });
        c.scheduleRestart(reason);
      };
      track.addEventListener("ended", onEnded);
      return () => track.removeEventListener("ended", onEnded);
    }),
  );

  const health = deps.setInterval(() => {
    if (c.stopping() || c.starting() || !deps.isRecording()) return;
    if (c.micLive()) return;
    c.scheduleRestart(c.interviewerLive() ? "health-mic-dead" : "health-no-channels");
  }, HEALTH_CHECK_MS);

  return () => {
    devices?.removeEventListener("devicechange", onDeviceChange);
    for (const unwatch of watched) unwatch();
    deps.clearInterval(health);
    for (const timer of timers) deps.clearTimeout(timer);
    timers.clear();
  };
}
