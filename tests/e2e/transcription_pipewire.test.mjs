// Live transcription once more with PipeWire (its PulseAudio server and its session
// manager), the sound server of Debian's GNOME and of most desktops today: the host's
// loopback and microphone readers and the webview run on it unchanged.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startDesktop, startHost } from "./lib/desktop.mjs";
import { startDevstack } from "./lib/devstack.mjs";
import { bothChannelsReachTheTranscript, flowRecords, openLiveOverlay } from "./lib/live.mjs";

const onPath = (program) => (process.env.PATH ?? "").split(":").some((dir) => existsSync(join(dir, program)));
const needed = ["pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon"].filter((p) => !onPath(p));
const missing = needed.length > 0 ? `not installed: ${needed.join(", ")}` : null;
if (missing) console.log(`# skipped: the PipeWire transcription test needs PipeWire: ${missing}`);

let devstack;
let desktop;
let host;

before(async () => {
  if (missing) return;
  devstack = await startDevstack();
  desktop = await startDesktop({ audio: "pipewire", microphone: true });
  host = await startHost(desktop);
  await openLiveOverlay(host, desktop);
});

after(async () => {
  await host?.stop();
  await desktop?.stop();
  await devstack?.stop();
});

test("on PipeWire, the interviewer's question and the candidate's words reach the saved transcript", { skip: missing ?? false }, async () => {
  await bothChannelsReachTheTranscript(host, desktop);
  // Both through the host's own readers, as on PulseAudio.
  const opened = (await flowRecords(host)).filter((r) => r.phase === "deepgram.ws_open");
  assert.equal(opened.filter((r) => r.speaker === "user").at(-1)?.path, "native_microphone");
  assert.equal(opened.filter((r) => r.speaker === "interviewer").at(-1)?.path, "native_loopback");
});
