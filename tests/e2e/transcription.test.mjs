// Live transcription in the real host under Xvfb with a private sound server: what the
// computer plays (the interviewer) and what the microphone hears (the candidate) reach the
// saved transcript through devstack's speech sockets, and capture recovers by itself when
// the speech service drops its sockets mid-sentence. The host's own microphone reader feeds
// the candidate's side; when its device goes away the page's capture takes over. Both readers'
// audio goes into speech sockets the host keeps, not through the page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { startDesktop, startHost } from "./lib/desktop.mjs";
import { startDevstack } from "./lib/devstack.mjs";
import {
  CALL_LEVEL,
  MATCH,
  bothChannelsReachTheTranscript,
  bothSidesHeard,
  flowRecords,
  loopbackFlowing,
  openLiveOverlay,
  play,
  said,
  savedTranscript,
  speechWav,
  wordErrorRate,
} from "./lib/live.mjs";

let devstack;
let desktop;
let host;

before(async () => {
  devstack = await startDevstack();
  desktop = await startDesktop({ audio: true, microphone: true });
  host = await startHost(desktop);
  await openLiveOverlay(host, desktop);
});

after(async () => {
  await host?.stop();
  await desktop?.stop();
  await devstack?.stop();
});

const faults = (patch) =>
  fetch(`${devstack.origin}/__devstack/faults`, {
    method: patch ? "POST" : "DELETE",
    headers: { "content-type": "application/json" },
    body: patch ? JSON.stringify(patch) : undefined,
  });

const pactl = (...args) => execFileSync("pactl", args, { env: desktop.env }).toString();

/** Where the user's socket that opened last gets its audio from. */
const userPath = async (host, since = 0) =>
  (await flowRecords(host))
    .slice(since)
    .filter((r) => r.phase === "deepgram.ws_open" && r.speaker === "user")
    .map((r) => r.path ?? "page")
    .at(-1);

test("the interviewer's question and the candidate's words reach the saved transcript", async () => {
  await bothChannelsReachTheTranscript(host, desktop);
  assert.equal(await userPath(host), "native_microphone", "the host's microphone reader feeds the user");
  // Both readers write into sockets the host keeps: their audio never crosses the page.
  const sockets = (await host.invoke("speech_socket_stats")).value;
  assert.deepEqual(sockets.map((s) => s.source).sort(), ["loopback", "microphone"]);
  assert.ok(sockets.every((s) => s.audioBytes > 0), JSON.stringify(sockets));
  assert.equal(await host.run("arguments[0](window.__loopbackChunks)"), 0, "no loopback events reach the page");
});

test("speech sockets killed mid-sentence: capture restarts by itself and the next question still arrives", async () => {
  const before = (await flowRecords(host)).length;
  const playing = play(desktop, "virt", speechWav(desktop, "Describe a situation where you had to meet a tight deadline.", CALL_LEVEL));
  // Mid-sentence, the service closes every speech socket at its next chunk of audio.
  await new Promise((r) => setTimeout(r, 1200));
  assert.equal((await faults({ speechCloseAfterMs: 0, speechCloseCode: 1011 })).ok, true);
  const restart = await host.waitFor(async () => (await flowRecords(host)).slice(before).find((r) => r.phase === "deepgram.reconnect_scheduled"), {
    what: "a restart to be scheduled",
  });
  assert.equal((await faults(null)).ok, true);
  // Whichever socket the service closed first names the restart.
  assert.match(restart.reason, /^(user-ws|native-loopback|native-mic)-closed-1011$/);
  assert.equal(restart.delayMs, 400);
  await playing;
  await host.waitFor(async () => (await flowRecords(host)).slice(before).some((r) => r.phase === "deepgram.capture_ready" && r.anyLive), {
    what: "capture to come back",
  });
  await bothSidesHeard(host);
  // The restart restarted the host's loopback reader too.
  await loopbackFlowing(host, desktop);

  const next = "How do you handle pressure and stress at work?";
  const entriesBefore = (await savedTranscript(host)).length;
  await play(desktop, "virt", speechWav(desktop, next, CALL_LEVEL));
  const heard = () => savedTranscript(host).then((t) => t.slice(entriesBefore).filter((e) => e.speaker === "interviewer"));
  await host
    .waitFor(async () => (await heard()).some((e) => wordErrorRate(next, e.text) <= MATCH), { what: "the next question", timeout: 30000 })
    .catch(async (error) => {
      const flow = (await flowRecords(host)).slice(before).map((r) => r.phase + (r.reason ? ` ${r.reason}` : ""));
      throw new Error(`${error.message}; heard ${JSON.stringify(await heard())}; flow ${flow.join(", ")}`);
    });
});

test("the microphone goes away: the page hears of it, restarts, and its own capture takes over", async () => {
  await bothSidesHeard(host);
  const before = (await flowRecords(host)).length;
  assert.equal(await userPath(host), "native_microphone");
  // A new microphone appears, but the default input becomes an output's monitor, which the
  // host's reader refuses (it would hear the interviewer as the candidate); the webview skips
  // monitors and opens the new microphone. Then the microphone in use is unplugged.
  const remap = pactl("list", "short", "modules").split("\n").find((l) => l.includes("source_name=mic_in "));
  assert.ok(remap, "the remapped microphone's module");
  pactl("load-module", "module-remap-source", "source_name=mic_new", "master=mic.monitor", "source_properties=device.description=Headset");
  pactl("set-default-source", "mic.monitor");
  pactl("unload-module", remap.split("\t")[0]);

  const restart = await host.waitFor(async () => (await flowRecords(host)).slice(before).find((r) => r.phase === "deepgram.reconnect_scheduled"), {
    what: "a restart to be scheduled",
  });
  assert.equal(restart.reason, "native-mic-closed-4003");
  await host.waitFor(async () => (await userPath(host, before)) === "page", { what: "the page's microphone to feed the user" });
  await bothSidesHeard(host);

  const answer = "I would start by listening to the customer.";
  const entriesBefore = (await savedTranscript(host)).length;
  await play(desktop, "mic", speechWav(desktop, answer));
  await host.waitFor(async () => said((await savedTranscript(host)).slice(entriesBefore), "user"), {
    what: "the candidate's words through the page's microphone",
    timeout: 30000,
  });
});
