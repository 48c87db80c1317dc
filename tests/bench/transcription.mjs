// Live transcription in the real host, on a private sound server and devstack's speech
// sockets: CPU of the host's processes with both channels live, play to first PCM chunk
// sent per channel, end of a spoken question to its final in the store, and the word
// error rate of 20 questions played through the loopback. Also each microphone path's own
// cost (the page's capture, the host's reader), which decided that the host reads the
// microphone itself.
import { spawn, execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { startDesktop, startHost, hostBinary, sleep } from "../e2e/lib/desktop.mjs";
import { startDevstack } from "../e2e/lib/devstack.mjs";
import { CALL_LEVEL, flowRecords, openLiveOverlay, play, savedTranscript, speechWav, wordErrors } from "../e2e/lib/live.mjs";
import { descendants, findProcess } from "./proc.mjs";

const devstackDist = new URL("../../devstack/dist/bench.js", import.meta.url).pathname;
const CPU_WINDOW_MS = 60000;
const LATENCY_TRIALS = 10;
const TICKS_PER_SECOND = 100;

/** CPU ticks (user + system) of each process, by name. */
function cpuTicks(pids) {
  const out = new Map();
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out.set(pid, { name, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

/** Percent of one core used by the host's process tree while `during` runs, total and per process name. */
async function cpuOf(rootPid, during) {
  const before = cpuTicks(descendants(rootPid));
  const t0 = Date.now();
  await during();
  const seconds = (Date.now() - t0) / 1000;
  const after = cpuTicks(descendants(rootPid));
  const byName = {};
  let total = 0;
  for (const [pid, { name, ticks }] of after) {
    const used = ticks - (before.get(pid)?.ticks ?? 0);
    byName[name] = (byName[name] ?? 0) + used;
    total += used;
  }
  const pct = (ticks) => (100 * ticks) / TICKS_PER_SECOND / seconds;
  return { total: pct(total), byName: Object.fromEntries(Object.entries(byName).map(([k, v]) => [k, pct(v)])) };
}

const fmtCpu = ({ total, byName }) =>
  `${total.toFixed(1)} % (${Object.entries(byName)
    .filter(([, v]) => v >= 0.05)
    .map(([k, v]) => `${k} ${v.toFixed(1)}`)
    .join(", ")})`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};
const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)] : NaN;
};

/** Records, in the page, when each socket sends audio above a small level. */
async function watchSends(host) {
  await host.run(`
    window.__sends = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      if (typeof data !== "string") {
        const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
        const samples = new Int16Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + (bytes.byteLength & ~1)));
        let peak = 0;
        for (const s of samples) peak = Math.max(peak, Math.abs(s));
        if (peak > 2000) window.__sends.push({ at: Date.now(), speaker: new URL(this.url).searchParams.get("speaker") });
      }
      return send.call(this, data);
    };
    arguments[0]();`);
}

/**
 * A low-latency player on one sink. Between sounds it runs dry, and a sound written then
 * starts within its 10 ms latency: the time of the write is the time the sound plays.
 */
function player(desktop, sink) {
  const proc = spawn("pacat", ["--playback", `--device=${sink}`, "--raw", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=10"], {
    env: desktop.env,
    stdio: ["pipe", "ignore", "ignore"],
  });
  return {
    write(pcm) {
      const at = Date.now();
      proc.stdin.write(pcm);
      return at;
    },
    close() {
      proc.stdin.end();
      proc.kill();
    },
  };
}

/** 48 kHz mono PCM of a WAV file, and how long it lasts up to the end of its last sound (ms). */
function pcmOf(wav) {
  const pcm = execFileSync("sox", [wav, "-t", "raw", "-r", "48000", "-c", "1", "-b", "16", "-e", "signed-integer", "-"], { maxBuffer: 1 << 26 });
  let last = pcm.length / 2 - 1;
  while (last > 0 && Math.abs(pcm.readInt16LE(last * 2)) < 300) last--;
  return { pcm, soundEndsMs: (last / 48000) * 1000 };
}

/** A 300 ms tone into a sink; per trial, play to the first loud chunk the speaker's socket sends. */
async function playToFirstChunk(host, desktop, sink, speaker) {
  const out = player(desktop, sink);
  const tone = Buffer.alloc(48000 * 2 * 0.3);
  for (let i = 0; i < tone.length / 2; i++) tone.writeInt16LE(Math.round(9000 * Math.sin((2 * Math.PI * 440 * i) / 48000)), i * 2);
  const results = [];
  try {
    await sleep(1500);
    for (let i = 0; i < LATENCY_TRIALS; i++) {
      await host.run("window.__sends = []; arguments[0]();");
      const t0 = out.write(tone);
      let first = null;
      for (let k = 0; k < 100 && !first; k++) {
        await sleep(20);
        first = (await host.run("arguments[0](window.__sends)")).find((s) => s.speaker === speaker && s.at >= t0);
      }
      if (first) results.push(first.at - t0);
      await sleep(1500);
    }
  } finally {
    out.close();
  }
  return results;
}

/** Everything the store kept for the interviewer, as one text. */
const interviewerText = async (host) =>
  (await savedTranscript(host))
    .filter((e) => e.speaker === "interviewer")
    .map((e) => e.text)
    .join(" ");

/**
 * The 20 questions through the loopback, one after another: how long after each question's
 * last sound its final reached the store, the words the store gained for it, and the word
 * error rate of everything the store kept against everything played.
 */
async function questions(host, desktop, list) {
  const out = player(desktop, "virt");
  const latencies = [];
  const misses = [];
  const start = await interviewerText(host);
  const flowStart = (await flowRecords(host)).length;
  const answer = speechWav(desktop, "Tell me about yourself.");
  try {
    await sleep(1000);
    for (const question of list) {
      const { pcm, soundEndsMs } = pcmOf(speechWav(desktop, question, CALL_LEVEL));
      const flowBefore = (await flowRecords(host)).length;
      const before = await interviewerText(host);
      const speechEnd = out.write(pcm) + soundEndsMs;
      let final = null;
      for (let k = 0; k < 500 && !final; k++) {
        await sleep(20);
        final = (await flowRecords(host)).slice(flowBefore).find((r) => r.phase === "deepgram.transcript_final" && r.speaker === "interviewer");
      }
      if (final) latencies.push(final.wallTs - speechEnd);
      // The candidate answers, as in an interview: a microphone left silent for 45 s gets
      // no message from devstack (the real service keeps sending results) and its socket
      // would be replaced. Meanwhile later finals of the question come, and the store's
      // merge window passes.
      await Promise.all([play(desktop, "mic", answer), sleep(3700)]);
      // Entries only grow at the end: what the store gained is what follows the old text.
      const heard = (await interviewerText(host)).slice(before.length).trim();
      if (wordErrors(question, heard).errors) misses.push(`${question} -> ${heard || "(nothing)"}`);
    }
  } finally {
    out.close();
  }
  const kept = (await interviewerText(host)).slice(start.length);
  const restarts = (await flowRecords(host)).slice(flowStart).filter((r) => r.phase === "deepgram.reconnect_scheduled").map((r) => r.reason);
  return { latencies, misses, restarts, ...wordErrors(list.join(" "), kept) };
}

/** The in-page microphone path alone (microphone, 48 kHz context, the worklet) without a socket. */
async function pageMicrophoneOnly(host, contextRate) {
  return host.run(`
    const [rate, done] = arguments;
    (async () => {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: { ideal: 1 }, sampleRate: { ideal: 48000 } } });
      const ctx = new AudioContext({ sampleRate: rate });
      await ctx.audioWorklet.addModule("/audio/pcm-worklet.js");
      const node = new AudioWorkletNode(ctx, "pcm-worklet", { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
      window.__chunks = 0;
      node.port.onmessage = () => window.__chunks++;
      ctx.createMediaStreamSource(stream).connect(node);
      node.connect(ctx.destination);
      window.__stopMic = () => { stream.getTracks().forEach((t) => t.stop()); ctx.close(); };
      done(true);
    })().catch((e) => done(String(e)));`, contextRate);
}

/** Loops speech into both sinks until the time is up. */
async function speakBoth(desktop, ms, questionsList) {
  const end = Date.now() + ms;
  const answers = ["Tell me about a time you disagreed with your manager.", "How do you keep your skills up to date?"];
  const loop = async (sink, texts, level) => {
    for (let i = 0; Date.now() < end; i++) {
      await play(desktop, sink, speechWav(desktop, texts[i % texts.length], level));
      await sleep(500);
    }
  };
  await Promise.all([loop("virt", questionsList, CALL_LEVEL), loop("mic", answers, 1)]);
}

export async function benchTranscription() {
  const { BENCH_QUESTIONS } = await import(devstackDist);
  const devstack = await startDevstack();
  const desktop = await startDesktop({ audio: true, microphone: true });
  let host;
  try {
    host = await startHost(desktop);
    const pid = findProcess((cmd) => cmd[0] === hostBinary && cmd.includes("--automation"));
    const figures = {};

    // The idle client, then each microphone path on its own in the main window.
    figures["CPU idle client, main window (% of a core)"] = fmtCpu(await cpuOf(pid, () => sleep(20000)));
    const speech = () => speakBoth(desktop, 20000, ["Tell me about yourself."]);
    for (const rate of [48000, 16000]) {
      const started = await pageMicrophoneOnly(host, rate);
      if (started !== true) throw new Error(`the page microphone did not start: ${started}`);
      figures[`CPU in-page microphone path alone, ${rate / 1000} kHz context, speech playing (%)`] = fmtCpu(await cpuOf(pid, speech));
      await host.run("window.__stopMic(); arguments[0]();");
    }
    await host.run(`window.__MOVRA__.listen("loopback-audio", () => {}); arguments[0]();`);
    await host.invoke("start_system_audio_capture");
    figures["CPU native loopback reader alone, speech playing (%)"] = fmtCpu(await cpuOf(pid, speech));
    await host.invoke("stop_system_audio_capture");
    await host.run(`window.__MOVRA__.listen("microphone-audio", () => {}); arguments[0]();`);
    await host.invoke("start_microphone_capture");
    figures["CPU native microphone reader alone, speech playing (%)"] = fmtCpu(await cpuOf(pid, speech));
    await host.invoke("stop_microphone_capture");

    // The live overlay with both channels on devstack's sockets; hidden, what capture costs
    // without the overlay's painting.
    await openLiveOverlay(host, desktop);
    const cpu = await cpuOf(pid, () => speakBoth(desktop, CPU_WINDOW_MS, BENCH_QUESTIONS));
    figures["CPU host processes, both channels live, 60 s of speech (%, target <= 8)"] = fmtCpu(cpu);
    await host.invoke("window:hide");
    const hidden = await cpuOf(pid, () => speakBoth(desktop, CPU_WINDOW_MS / 2, BENCH_QUESTIONS));
    figures["CPU the same, overlay hidden (capture without painting, %)"] = fmtCpu(hidden);
    await host.invoke("window:show");

    // The page sees the chunks it sends itself; a host that keeps the speech sockets sends
    // the native readers' chunks without the page.
    const hostSends = await host.run("arguments[0](window.__MOVRA__.capabilities.speechSocket === true)");
    const unseen = "not measured: the host writes these chunks into its own speech socket";
    await watchSends(host);

    const interviewer = hostSends ? null : await playToFirstChunk(host, desktop, "virt", "interviewer");
    const user = hostSends ? null : await playToFirstChunk(host, desktop, "mic", "user");
    const userPath = (await flowRecords(host)).filter((r) => r.phase === "deepgram.ws_open" && r.speaker === "user").at(-1)?.path ?? "in-page";
    const fmtLatency = (xs) =>
      xs ? `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs)}, max ${Math.max(...xs)}, n=${xs.length})` : unseen;
    figures["play -> first PCM chunk sent, interviewer (native loopback, target <= 55)"] = fmtLatency(interviewer);
    figures[`play -> first PCM chunk sent, user (${userPath}, target <= 150)`] = fmtLatency(user);

    const q = await questions(host, desktop, BENCH_QUESTIONS);
    figures["end of question -> final in the store"] = `median ${median(q.latencies).toFixed(0)} ms, p95 ${percentile(q.latencies, 95).toFixed(0)} ms (n=${q.latencies.length})`;
    figures["WER, 20 questions loopback -> socket -> recogniser -> store (target <= 10 %)"] = `${((100 * q.errors) / q.words).toFixed(1)} % (${q.errors}/${q.words} words)`;
    figures["  restarts while the questions played"] = q.restarts.length ? q.restarts.join(", ") : "none";
    for (const [i, miss] of q.misses.entries()) figures[`  miss ${i + 1}`] = miss;
    return figures;
  } finally {
    await host?.stop();
    await desktop.stop();
    await devstack.stop();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const [k, v] of Object.entries(await benchTranscription())) console.log(`${k.padEnd(80)} ${v}`);
}
