// A live session in the real host: the overlay window running capture on a private sound
// server, speech played into its two sinks ("virt" is what the computer plays, "mic" what
// the microphone hears), and the transcript the overlay saves in local storage.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { join } from "node:path";

export const SESSION_KEY = "movra-interview-session";
/** The other side of a call plays well below full scale; about -10 dBFS. */
export const CALL_LEVEL = 0.3;

let wavs = 0;
/** espeak-ng speech as a WAV file at the given level, with a little silence before it. */
export function speechWav(desktop, text, level = 1) {
  const spoken = join(desktop.root, `speech-${++wavs}-raw.wav`);
  const wav = join(desktop.root, `speech-${wavs}.wav`);
  execFileSync("espeak-ng", ["-v", "en-us", "-s", "165", "-w", spoken, text]);
  execFileSync("sox", ["-D", spoken, wav, "vol", String(level), "pad", "0.2", "0"]);
  return wav;
}

/** Plays a file into a sink; resolves with the wall-clock times the player started and ended. */
export function play(desktop, sink, wav) {
  return new Promise((resolve, reject) => {
    const startedAt = Date.now();
    const player = spawn("paplay", [`--device=${sink}`, wav], { env: desktop.env, stdio: "ignore" });
    player.on("error", reject);
    player.on("exit", (code) => (code === 0 ? resolve({ startedAt, endedAt: Date.now() }) : reject(new Error(`paplay exited with ${code}`))));
  });
}

/** Word-level edit distance of what was heard against what was said. */
export function wordErrors(reference, hypothesis) {
  const words = (s) => s.toLowerCase().replace(/[^a-z0-9' ]+/g, " ").split(/\s+/).filter(Boolean);
  const r = words(reference);
  const h = words(hypothesis);
  let row = Array.from({ length: h.length + 1 }, (_, j) => j);
  for (let i = 1; i <= r.length; i++) {
    const next = [i];
    for (let j = 1; j <= h.length; j++) next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (r[i - 1] === h[j - 1] ? 0 : 1));
    row = next;
  }
  return { errors: row[h.length], words: r.length };
}

export const wordErrorRate = (reference, hypothesis) => {
  const { errors, words } = wordErrors(reference, hypothesis);
  return errors / words;
};

/** The transcript as the overlay saved it (local storage is shared by the app's windows). */
export async function savedTranscript(host) {
  const raw = await host.run(`arguments[0](localStorage.getItem(${JSON.stringify(SESSION_KEY)}))`);
  return raw ? (JSON.parse(raw).state?.session?.transcript ?? []) : [];
}

/** The flow-log records the overlay page wrote since `recordFlow`. */
export const flowRecords = (host) => host.run("arguments[0](window.__flow ?? [])");

/**
 * Starts a live session as the launch flow does: the session and its configuration are
 * saved, then the overlay window opens on it and starts capture. Returns once both sides
 * of the call are being heard, with the driver attached to the overlay's page.
 */
export async function openLiveOverlay(host, desktop, config = { jobRole: "Frontend Engineer", company: "Acme" }) {
  const record = {
    state: { session: { id: "e2e-live", status: "active", startTime: Date.now() }, config },
    version: 2,
  };
  await host.run(
    `localStorage.setItem(${JSON.stringify(SESSION_KEY)}, arguments[0]); localStorage.setItem("movraLiveFlow", "1"); arguments[1]();`,
    JSON.stringify(record),
  );
  const created = await host.invoke("window:create", {
    label: "overlay",
    options: {
      title: " ", url: "/desktop?overlay=overlay", transparent: true, decorations: false, shadow: false, alwaysOnTop: true,
      skipTaskbar: true, resizable: false, backgroundColor: "#00000000", visible: true, width: 1040, height: 560, x: 440, y: 260,
    },
  });
  if (!created.ok) throw new Error(`the overlay did not open: ${created.error}`);
  await host.switchToPage("/desktop?overlay=overlay");
  // The flow log writes to the console; keep its records where the driver can read them.
  await host.run(`
    window.__flow = [];
    const info = console.info.bind(console);
    console.info = (...args) => {
      if (args[0] === "[movra-live-flow]") window.__flow.push(args[2]);
      info(...args);
    };
    arguments[0]();`);
  await bothSidesHeard(host);
  await loopbackFlowing(host, desktop);
}

/**
 * The host's reader of the default output loses the first moments of sound after it
 * starts: plays a hiss too faint to be speech (a few units of 32768) until its first chunk
 * reaches the page, so the speech that follows is heard whole. Returns how many it played.
 */
export async function loopbackFlowing(host, desktop) {
  const hiss = join(desktop.root, "hiss.wav");
  execFileSync("sox", ["-n", "-r", "48000", "-c", "1", "-b", "16", hiss, "synth", "0.3", "whitenoise", "vol", "0.0001"]);
  // A host that keeps the speech sockets writes the reader's chunks into them itself: the
  // page then sees them only as the socket's count.
  await host.run(`
    window.__loopbackChunks = 0;
    window.__MOVRA__.listen("loopback-audio", () => window.__loopbackChunks++);
    window.__loopbackHeard = async () => {
      if (window.__loopbackChunks > 0) return true;
      if (!window.__MOVRA__.capabilities.speechSocket) return false;
      const sockets = await window.__MOVRA__.invoke("speech_socket_stats");
      return sockets.some((s) => s.source === "loopback" && s.audioBytes > 0);
    };
    arguments[0]();`);
  for (let i = 0; i < 20; i++) {
    await play(desktop, "virt", hiss);
    if (await host.run("window.__loopbackHeard().then(arguments[0])")) return i + 1;
  }
  throw new Error("no loopback audio reached the page");
}

/** Waits until the overlay shows both sides of the call as being heard. */
export function bothSidesHeard(host, timeout = 30000) {
  return host.waitFor(
    () => host.run(`arguments[0](!!document.querySelector('[data-overlay-root][data-mic="true"][data-interviewer="true"]'))`),
    { what: "both sides of the call to be heard", timeout },
  );
}

/** Waits for an answer to start after the answer shortcut was pressed, the driver on the overlay's page. */
export async function answerStarted(host) {
  await host.waitFor(
    () => host.run(`arguments[0](!!document.querySelector(".ov-waiting, .ov-turn--streaming, [data-movra-answer-scroll] .ai-response-render"))`),
    { what: "the answer to start", timeout: 30000 },
  );
}

/** Presses the answer shortcut as the user does, the driver on the overlay's page. */
export async function pressAnswerShortcut(host, desktop) {
  desktop.x("xdotool", ["key", "ctrl+alt+a"]);
  await answerStarted(host);
}

/** What one side of the call said, as the transcript has it. */
export const said = (transcript, speaker) => transcript.filter((e) => e.speaker === speaker).map((e) => e.text).join(" ");

// The words must be the ones spoken, within what the offline stand-in recogniser gets wrong
// on a loaded machine (the webview may drop bits of the microphone's audio under load);
// accuracy itself is measured by the bench.
export const MATCH = 0.4;

/**
 * A question played as the computer's sound and an answer into the microphone, at once:
 * both reach the saved transcript, each as its speaker, with no restart on the way.
 */
export async function bothChannelsReachTheTranscript(host, desktop) {
  const question = "What is the difference between an Observable and a promise?";
  const answer = "Tell me about a time you disagreed with your manager.";
  await Promise.all([
    play(desktop, "virt", speechWav(desktop, question, CALL_LEVEL)),
    play(desktop, "mic", speechWav(desktop, answer)),
  ]);
  // A side's words may arrive in more than one final entry: wait for all of them.
  let last = [];
  const heard = (t) => wordErrorRate(question, said(t, "interviewer")) <= MATCH && wordErrorRate(answer, said(t, "user")) <= MATCH;
  await host
    .waitFor(async () => heard((last = await savedTranscript(host))), { what: "both sides' words in the transcript", timeout: 30000 })
    .catch((error) => {
      throw new Error(`${error.message}; interviewer "${said(last, "interviewer")}", user "${said(last, "user")}"`);
    });
  const flow = await flowRecords(host);
  assert.deepEqual(flow.filter((r) => r.phase === "deepgram.reconnect_scheduled"), [], "no restart while all is well");
}
