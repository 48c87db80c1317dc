// The live path against the local service stand-in's speech sockets and offline
// recogniser: spoken audio through the real sockets, supervision and controller into a
// transcript, the direct path when the proxy does not answer, and the faults the service
// can show (a dropped socket, a service that stops reading, a broken message).

import { execFileSync } from "node:child_process";
import { createClient } from "@supabase/supabase-js";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { devstackUnavailable, startDevstack, type RunningDevstack } from "../tests/devstack/devstack";
import { createCaptureController, type ControllerDeps } from "./captureController";
import { createLiveTranscribeSocket, type LiveWebSocket, type SocketDeps } from "./liveSocket";
import type { ChunkSink, GraphInput, MediaCapture } from "./mediaCapture";
import { createTranscriptAssembly } from "./transcriptAssembly";
import type { Speaker } from "./liveEvents";

const unavailable = devstackUnavailable();
if (unavailable) console.warn(`devstack tests skipped: ${unavailable}`);

let ds: RunningDevstack;

const CHUNK_BYTES = 1280;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * espeak-ng speech as 16 kHz int16 PCM with silence around it. The other side of a call
 * plays well below full scale: the interviewer's speech is given at 30 % (about -10 dBFS),
 * the level the loopback's soft clipping is made for.
 */
function speak(text: string, level = 1): Buffer {
  const wav = execFileSync("espeak-ng", ["-v", "en-us", "-s", "165", "--stdout", text], { maxBuffer: 1 << 26 });
  const raw = ["-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", "-", "vol", String(level), "pad", "0.3", "1.5"];
  return execFileSync("sox", ["-D", "-t", "wav", "-", ...raw], { input: wav, maxBuffer: 1 << 26 });
}
const CALL_LEVEL = 0.3;

function chunksOf(pcm: Buffer): Buffer[] {
  const out: Buffer[] = [];
  for (let off = 0; off < pcm.length; off += CHUNK_BYTES) out.push(pcm.subarray(off, off + CHUNK_BYTES));
  return out;
}

/** Word errors of the words heard against the words spoken, as a share of the words spoken. */
function wordErrorRate(spoken: string, heard: string): number {
  const words = (s: string) =>
    s
      .toLowerCase()
      .replace(/[^a-z0-9' ]+/g, " ")
      .split(/\s+/)
      .filter(Boolean);
  const r = words(spoken);
  const h = words(heard);
  let row = Array.from({ length: h.length + 1 }, (_, j) => j);
  for (let i = 1; i <= r.length; i++) {
    const next = [i];
    for (let j = 1; j <= h.length; j++) next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (r[i - 1] === h[j - 1] ? 0 : 1));
    row = next;
  }
  return row[h.length] / r.length;
}

async function until<T>(read: () => T | undefined | null | false, what: string, ms = 20_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = read();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

async function faults(patch: Record<string, unknown> | null): Promise<void> {
  const res = await fetch(`${ds.origin}/__devstack/faults`, {
    method: patch ? "POST" : "DELETE",
    headers: { "content-type": "application/json" },
    body: patch ? JSON.stringify(patch) : undefined,
  });
  expect(res.ok).toBe(true);
}

function socketDeps(overrides: Partial<SocketDeps> = {}): SocketDeps {
  return {
    createWebSocket: (url, protocols) => new WebSocket(url, protocols) as unknown as LiveWebSocket,
    fetch: (input, init) => fetch(input, init),
    getApiUrl: (path) => `${ds.origin}${path}`,
    getAccessToken: async () => "",
    pageOrigin: () => null,
    serviceOrigin: ds.origin,
    speechOrigin: ds.origin,
    speechModel: "nova-3",
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    ...overrides,
  };
}

/**
 * The capture controller on real sockets, with the page's audio played by the test: the
 * microphone's chunks go to the user's sink, the interviewer's as the host's loopback events.
 */
function liveSession() {
  const entries: { text: string; speaker: string }[] = [];
  const flow: [string, Record<string, unknown> | undefined][] = [];
  const sinks: Partial<Record<Speaker, ChunkSink>> = {};
  const loopback = new Set<(payload: unknown) => void>();
  const track = Object.assign(new EventTarget(), { readyState: "live", stop() {} });
  const micStream = { getAudioTracks: () => [track], getTracks: () => [track] } as unknown as MediaStream;
  const node = { connect() {}, disconnect() {} };
  const audioContext = { state: "running", sampleRate: 48000, resume: async () => {}, close: async () => {} };
  const media = {
    openGraph: async (_stream: MediaStream, _speaker: Speaker, context?: AudioContext) =>
      ({ context: context ?? audioContext, ownsContext: false, source: node, gain: null }) as unknown as GraphInput,
    completeGraph: async (input: GraphInput, sink: ChunkSink) => {
      sinks.user = sink;
      return { ...input, producer: node as unknown as AudioNode };
    },
    openMicrophone: async () => micStream,
    reuseSharedStream: () => null,
    openInterviewerDevice: async () => null,
    requestDisplayAudio: async () => null,
    startWaveform: () => () => {},
  } satisfies MediaCapture;
  const timers = {
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
    clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
  const quiet = { log() {}, info() {}, warn() {}, error() {} };
  const deps: ControllerDeps = {
    ...timers,
    now: Date.now,
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
    isRecording: () => true,
    interviewerDeviceId: () => "",
    keyterms: () => ["React", "Observable"],
    host: {
      isDesktop: () => true,
      invoke: async (cmd) => (cmd.endsWith("_permission") ? { state: "granted" } : null),
      listen: async (_event, handler) => {
        loopback.add(handler);
        return () => loopback.delete(handler);
      },
    },
    media,
    createContext: () => audioContext as unknown as AudioContext,
    deviceEvents: () => null,
    openSocket: (speaker, keyterms, options) => createLiveTranscribeSocket(socketDeps(), speaker, keyterms, options),
    assembly: createTranscriptAssembly({
      ...timers,
      sink: () => ({ addTranscriptEntry: (e) => entries.push(e), setInterimText() {}, setInterimTranscript() {} }),
      now: Date.now,
      flow: () => {},
      trace: () => {},
      console: quiet,
    }),
    flow: (phase, fields) => flow.push([phase, fields]),
    console: quiet,
  };
  const controller = createCaptureController(deps, { lowLatency: true, rawCandidateMic: true });
  controller.setEnabled(true);

  const toUser = (chunk: Buffer) => sinks.user?.(chunk.buffer.slice(chunk.byteOffset, chunk.byteOffset + chunk.byteLength) as ArrayBuffer);
  // A microphone delivers silence between words, as the page's graph does.
  let userPlaying = false;
  const silence = Buffer.alloc(CHUNK_BYTES);
  const micClock = setInterval(() => userPlaying || toUser(silence), 40);

  /** Plays speech into a channel, four times faster than it was spoken, as 40 ms chunks. */
  async function play(speaker: Speaker, pcm: Buffer | Buffer[], paceMs = 10) {
    if (speaker === "user") userPlaying = true;
    for (const chunk of Array.isArray(pcm) ? pcm : chunksOf(pcm)) {
      if (speaker === "user") toUser(chunk);
      else for (const l of loopback) l(chunk.toString("base64"));
      await sleep(paceMs);
    }
    if (speaker === "user") userPlaying = false;
  }
  const dispose = () => {
    clearInterval(micClock);
    controller.stop();
  };
  const said = (speaker: Speaker) =>
    entries
      .filter((e) => e.speaker === speaker)
      .map((e) => e.text)
      .join(" ");
  const phases = (name: string) => flow.filter(([p]) => p === name).map(([, f]) => f ?? {});
  return { controller, entries, flow, play, said, phases, dispose };
}

describe.skipIf(unavailable !== null)("live transcription against devstack", () => {
  const sessions: ReturnType<typeof liveSession>[] = [];
  const session = () => {
    const s = liveSession();
    sessions.push(s);
    return s;
  };

  beforeAll(async () => {
    ds = await startDevstack();
  }, 120_000);
  afterEach(async () => {
    for (const s of sessions.splice(0)) s.dispose();
    await faults(null);
  });
  afterAll(async () => {
    await ds?.stop();
  });

  it("both speakers, through the proxy, become transcript entries with the words spoken", async () => {
    const s = session();
    await s.controller.start();
    expect(s.controller.status()).toMatchObject({ mic: true, nativeLoopback: true });
    expect(s.phases("deepgram.ws_open").map((f) => [f.speaker, f.transport, f.keyterms])).toEqual([
      ["user", "proxy", 0],
      ["interviewer", "proxy", 2],
    ]);
    const question = "What is the difference between an Observable and a promise?";
    const answer = "Tell me about a project you are proud of.";
    await Promise.all([s.play("interviewer", speak(question, CALL_LEVEL)), s.play("user", speak(answer))]);
    await until(() => s.said("interviewer") && s.said("user"), "both speakers' finals");
    expect(wordErrorRate(question, s.said("interviewer"))).toBeLessThanOrEqual(0.25);
    expect(wordErrorRate(answer, s.said("user"))).toBeLessThanOrEqual(0.25);
    expect(s.entries.find((e) => e.speaker === "interviewer")).toMatchObject({ isQuestion: false, keywords: [] });
  }, 60_000);

  it("takes the direct path with the signed-in user's token when the proxy does not answer", async () => {
    const supabase = createClient(ds.origin, ds.anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
    const { data, error } = await supabase.auth.signUp({
      email: `live.${process.pid}.${Date.now()}@example.com`,
      password: "correct horse battery",
    });
    expect(error).toBeNull();
    const deps = socketDeps({
      // Nothing listens on port 9 of the loopback: the proxy fails at once.
      getApiUrl: (path) => (path === "/api/deepgram/ws" ? `http://127.0.0.1:9${path}` : `${ds.origin}${path}`),
      getAccessToken: async () => data.session!.access_token,
    });
    const { socket, transport } = await createLiveTranscribeSocket(deps, "user", null, { lowLatency: true });
    expect(transport).toBe("direct");
    const finals: string[] = [];
    socket.onmessage = (event) => {
      const msg = JSON.parse(String(event.data)) as {
        type: string;
        is_final?: boolean;
        channel?: { alternatives: { transcript: string }[] };
      };
      if (msg.type === "Results" && msg.is_final) finals.push(msg.channel!.alternatives[0].transcript);
    };
    for (const chunk of chunksOf(speak("Tell me about yourself."))) {
      socket.send(chunk);
      await sleep(10);
    }
    await until(() => finals.join(" ").trim(), "a final on the direct socket");
    expect(wordErrorRate("Tell me about yourself.", finals.join(" "))).toBeLessThanOrEqual(0.25);
    socket.close();

    // Signed out, the service hands out no token and both failures are named.
    const signedOut = socketDeps({ getApiUrl: deps.getApiUrl });
    await expect(createLiveTranscribeSocket(signedOut, "user")).rejects.toThrow(
      /^Could not open transcription socket\. Proxy failed: WebSocket open failed\. Direct token path failed: Deepgram token request failed: \/api\/deepgram\/token returned 401: /,
    );
  }, 60_000);

  it("a socket the service drops is replaced by a full restart, and the next question still arrives", async () => {
    const s = session();
    await s.controller.start();
    const playing = s.play("interviewer", speak("Describe a situation where you had to meet a tight deadline.", CALL_LEVEL));
    await sleep(300);
    // Mid-sentence: every speech socket is closed at its next chunk.
    await faults({ speechCloseAfterMs: 0, speechCloseCode: 4000 });
    const [restart] = await until(
      () => s.phases("deepgram.reconnect_scheduled").length > 0 && s.phases("deepgram.reconnect_scheduled"),
      "the restart",
    );
    await faults(null);
    expect(restart).toMatchObject({ reason: expect.stringMatching(/^(user-ws|native-loopback)-closed-4000$/), attempt: 1, delayMs: 400 });
    await playing;
    await until(() => s.phases("deepgram.capture_ready").length === 2, "the restarted capture");
    expect(s.controller.status()).toMatchObject({ mic: true, nativeLoopback: true, restartPending: false, attempts: 0 });
    const next = "Why do you want to work here?";
    await s.play("interviewer", speak(next, CALL_LEVEL));
    await until(() => s.entries.some((e) => e.speaker === "interviewer" && wordErrorRate(next, e.text) <= 0.25), "the next question");
  }, 60_000);

  it("a service that stops reading: the send buffer grows past 64 KiB and the socket is replaced (4002)", async () => {
    const s = session();
    await faults({ speechStall: true });
    await s.controller.start();
    // devstack stops reading at its next tick; then audio comes far faster than it is spoken.
    await sleep(500);
    const silence = Array.from({ length: 200 }, () => Buffer.alloc(CHUNK_BYTES));
    for (let i = 0; i < 40 && s.phases("deepgram.ws_audio_backlog").length === 0; i++) await s.play("user", silence, 0);
    expect(s.phases("deepgram.ws_audio_backlog")[0]).toMatchObject({ speaker: "user" });
    expect(s.phases("deepgram.reconnect_scheduled")[0]).toMatchObject({ reason: "user-ws-closed-4002" });
  }, 60_000);

  it("a broken message from the service is skipped and the transcript goes on", async () => {
    await faults({ speechMalformed: true });
    const s = session();
    await s.controller.start();
    const question = "What is a closure in JavaScript?";
    await s.play("interviewer", speak(question, CALL_LEVEL));
    await until(() => s.said("interviewer"), "the interviewer's final");
    expect(wordErrorRate(question, s.said("interviewer"))).toBeLessThanOrEqual(0.25);
    expect(s.phases("deepgram.reconnect_scheduled")).toEqual([]);
  }, 60_000);
});
