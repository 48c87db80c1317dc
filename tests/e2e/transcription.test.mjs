// Live transcription in the real host under Xvfb with a private sound server: what the
// computer plays (the interviewer) and what the microphone hears (the candidate) reach the
// saved transcript through devstack's speech sockets, and capture recovers by itself when
// the speech service drops its sockets mid-sentence.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startDesktop, startHost } from "./lib/desktop.mjs";
import { startDevstack } from "./lib/devstack.mjs";
import {
  CALL_LEVEL,
  bothSidesHeard,
  flowRecords,
  loopbackFlowing,
  openLiveOverlay,
  play,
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

const said = (transcript, speaker) => transcript.filter((e) => e.speaker === speaker).map((e) => e.text).join(" ");

// The words must be the ones spoken, within what the offline stand-in recogniser gets wrong
// on a loaded machine (the webview may drop bits of the microphone's audio under load);
// accuracy itself is measured by the bench.
const MATCH = 0.4;

test("the interviewer's question and the candidate's words reach the saved transcript", async () => {
  const question = "What is the difference between an Observable and a promise?";
  const answer = "Tell me about a time you disagreed with your manager.";
  await Promise.all([
    play(desktop, "virt", speechWav(desktop, question, CALL_LEVEL)),
    play(desktop, "mic", speechWav(desktop, answer)),
  ]);
  const transcript = await host.waitFor(async () => {
    const t = await savedTranscript(host);
    return said(t, "interviewer") && said(t, "user") && t;
  }, { what: "an interviewer and a user entry", timeout: 30000 });
  assert.ok(wordErrorRate(question, said(transcript, "interviewer")) <= MATCH, said(transcript, "interviewer"));
  assert.ok(wordErrorRate(answer, said(transcript, "user")) <= MATCH, said(transcript, "user"));
  const flow = await flowRecords(host);
  assert.deepEqual(flow.filter((r) => r.phase === "deepgram.reconnect_scheduled"), [], "no restart while all is well");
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
  assert.match(restart.reason, /^(user-ws|native-loopback)-closed-1011$/);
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
