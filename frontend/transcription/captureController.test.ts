import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCaptureController, LOOPBACK_HOLD_BYTES, restartDelayMs, type ControllerDeps } from "./captureController";
import { FakeSocket } from "../tests/fakeSocket";
import { loopbackChunkForSocket } from "./loopbackAudio";
import type { Speaker } from "./liveEvents";
import type { SocketOptions } from "./liveSocket";
import type { ChunkSink, GraphInput, MediaCapture } from "./mediaCapture";
import { createTranscriptAssembly } from "./transcriptAssembly";

class FakeTrack extends EventTarget {
  readyState = "live";
  stop = vi.fn(() => {
    this.readyState = "ended";
  });
  end() {
    this.readyState = "ended";
    this.dispatchEvent(new Event("ended"));
  }
}

function fakeStream(name: string) {
  const track = new FakeTrack();
  return { name, track, getAudioTracks: () => [track], getTracks: () => [track] } as unknown as MediaStream & {
    name: string;
    track: FakeTrack;
  };
}

function fakeContext() {
  return {
    state: "running",
    sampleRate: 48000,
    resume: vi.fn(async () => {}),
    close: vi.fn(async function (this: { state: string }) {
      this.state = "closed";
    }),
  };
}

const node = () => ({ disconnect: vi.fn(), connect: vi.fn() });

interface Pending<T> {
  promise: Promise<T>;
  resolve(value: T): void;
}
function pending<T>(): Pending<T> {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** How the host's microphone reader answers its start: it records, it cannot start, or it dies at once. */
type Reader = "records" | "refused" | "dies";

/**
 * A page with a microphone, optionally a loopback device and display audio, and a host whose
 * microphone reader is refused unless said otherwise.
 */
/** Whether the host keeps the native readers' sockets: it does, it will not reach the address, or it fails to feed. */
type HostSockets = "none" | "kept" | "not-reachable" | "feed-fails";

function rig(
  o: {
    desktop?: boolean;
    mic?: boolean;
    device?: boolean;
    display?: boolean;
    savedDevice?: string;
    reader?: Reader;
    hostSockets?: HostSockets;
  } = {},
) {
  const state = {
    recording: true,
    mic: o.mic ?? true,
    device: o.device ?? false,
    display: o.display ?? false,
    reader: o.reader ?? ("refused" as Reader),
  };
  const log: string[] = [];
  const flow: [string, Record<string, unknown> | undefined][] = [];
  const sinks: Partial<Record<Speaker, ChunkSink>> = {};
  const contexts: ReturnType<typeof fakeContext>[] = [];
  const streams: ReturnType<typeof fakeStream>[] = [];
  const entries: { text: string; speaker: string }[] = [];
  let micGate: Pending<void> | null = null;
  let interviewerSocketGate: Pending<void> | null = null;
  const hostListeners = new Map<string, Set<(p: unknown) => void>>();
  const emit = (event: string, payload: unknown) => hostListeners.get(event)?.forEach((l) => l(payload));
  const socketFailures: Speaker[] = [];

  const stream = (name: string) => {
    const s = fakeStream(name);
    streams.push(s);
    return s;
  };

  const media: MediaCapture = {
    async openGraph(_stream, speaker, context) {
      const ctx = (context as unknown as ReturnType<typeof fakeContext>) ?? fakeContext();
      if (!context) contexts.push(ctx);
      return {
        context: ctx,
        ownsContext: !context,
        source: node(),
        gain: speaker === "interviewer" ? node() : null,
      } as unknown as GraphInput;
    },
    async completeGraph(input, sink) {
      const speaker = input.gain ? "interviewer" : "user";
      sinks[speaker] = sink;
      return { ...input, producer: node() as unknown as AudioNode };
    },
    async openMicrophone(raw) {
      log.push(`mic raw=${raw}`);
      await micGate?.promise;
      return state.mic ? stream("mic") : null;
    },
    reuseSharedStream: () => null,
    async openInterviewerDevice(saved) {
      log.push(`device ${JSON.stringify(saved)}`);
      return state.device && (o.desktop ?? true) ? stream("device") : null;
    },
    async requestDisplayAudio() {
      log.push("display");
      return state.display ? stream("display") : null;
    },
    startWaveform: vi.fn(() => vi.fn()),
  };

  const deps: ControllerDeps = {
    now: () => Date.now(),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
    isRecording: () => state.recording,
    interviewerDeviceId: () => o.savedDevice ?? "",
    keyterms: () => ["React", "Kafka"],
    host: {
      isDesktop: () => o.desktop ?? true,
      async invoke(cmd) {
        log.push(cmd);
        if (cmd === "start_microphone_capture") {
          if (state.reader === "refused") throw new Error("microphone error: No input device: the audio server has no default source");
          if (state.reader === "dies") emit("microphone-audio-error", "PulseAudio microphone error: Read: mic: Entity killed");
        }
        return cmd.endsWith("_permission") ? { state: "granted" } : null;
      },
      async listen(event, handler) {
        log.push(`listen ${event}`);
        if (!hostListeners.has(event)) hostListeners.set(event, new Set());
        hostListeners.get(event)!.add(handler);
        return () => {
          log.push(`unlisten ${event}`);
          hostListeners.get(event)!.delete(handler);
        };
      },
    },
    media,
    createContext: () => {
      const ctx = fakeContext();
      contexts.push(ctx);
      return ctx as unknown as AudioContext;
    },
    deviceEvents: () => devices,
    async openSocket(speaker, keyterms, options) {
      log.push(`socket ${speaker} ${JSON.stringify(keyterms)} ${JSON.stringify(options)}`);
      const i = socketFailures.indexOf(speaker);
      if (i >= 0) {
        socketFailures.splice(i, 1);
        throw new Error("Could not open transcription socket.");
      }
      if (speaker === "interviewer") await interviewerSocketGate?.promise;
      const socket = new FakeSocket(`ws://${speaker}`);
      socket.open();
      return { socket, transport: "proxy" };
    },
    ...(o.hostSockets &&
      o.hostSockets !== "none" && {
        async openNativeSocket(speaker: Speaker, keyterms: string[] | null, options: SocketOptions) {
          log.push(`host socket ${speaker} ${JSON.stringify(keyterms)} ${JSON.stringify(options)}`);
          if (o.hostSockets === "not-reachable") return null;
          const socket = new FakeSocket(`ws://${speaker}`);
          socket.open();
          return {
            socket,
            transport: "proxy" as const,
            async feed(source: string) {
              log.push(`feed ${source}`);
              if (o.hostSockets === "feed-fails") throw new Error("speech socket 1 is not open");
            },
          };
        },
      }),
    assembly: createTranscriptAssembly({
      sink: () => ({ addTranscriptEntry: (e) => entries.push(e), setInterimText: () => {}, setInterimTranscript: () => {} }),
      now: () => Date.now(),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      flow: () => {},
      trace: () => {},
      console: { error: () => {} },
    }),
    flow: (phase, fields) => flow.push([phase, fields]),
    console: { log: () => {}, info: () => {}, warn: (...a: unknown[]) => log.push(`warn ${String(a[0])}`), error: () => {} },
  };
  const devices = new EventTarget();
  const controller = createCaptureController(deps, { lowLatency: true, rawCandidateMic: true });
  controller.setEnabled(true);
  const sockets = (speaker?: string) => FakeSocket.created.filter((s) => !speaker || s.url === `ws://${speaker}`);
  return {
    state,
    log,
    flow,
    sinks,
    contexts,
    streams,
    entries,
    devices,
    controller,
    sockets,
    loopback: (payload: unknown) => emit("loopback-audio", payload),
    emit,
    listeners: () => [...hostListeners.values()].reduce((n, set) => n + set.size, 0),
    failNextSocket: (speaker: Speaker) => socketFailures.push(speaker),
    gateMic: () => (micGate = pending<void>()),
    gateInterviewerSocket: () => (interviewerSocketGate = pending<void>()),
    phases: () => flow.map(([p]) => p),
    ready: () => flow.filter(([p]) => p === "deepgram.capture_ready").map(([, f]) => f),
    restarts: () => flow.filter(([p]) => p === "deepgram.reconnect_scheduled").map(([, f]) => f),
  };
}

beforeEach(() => {
  FakeSocket.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("restart delays", () => {
  it.each([
    [0, 400],
    [1, 1200],
    [2, 2400],
    [3, 4000],
    [4, 5000],
    [50, 5000],
  ])("attempt counter %i waits %i ms", (n, ms) => {
    expect(restartDelayMs(n)).toBe(ms);
  });
});

describe("source order", () => {
  it("in the host without a saved device nor a microphone reader: the page's microphone, then the native loopback first", async () => {
    const r = rig({ device: true });
    await r.controller.start();
    expect(r.log.filter((l) => !l.startsWith("warn"))).toEqual([
      "listen microphone-audio-error",
      "start_microphone_capture",
      "unlisten microphone-audio-error",
      "stop_microphone_capture",
      "check_microphone_permission",
      "mic raw=true",
      'socket user null {"lowLatency":true}',
      "listen loopback-audio",
      "start_system_audio_capture",
      'socket interviewer ["React","Kafka"] {"lowLatency":true}',
    ]);
    expect(r.ready()).toEqual([{ totalMs: 0, mic: true, interviewerPipeline: false, nativeLoopback: true, anyLive: true }]);
    expect(r.flow[0]).toEqual(["deepgram.capture_start", { isDesktop: true, shouldCaptureMic: true, desktopOutputOnly: false }]);
    // The microphone's context serves the waveform and the graph.
    expect(r.contexts).toHaveLength(1);
    expect(r.sockets().map((s) => s.binaryType)).toEqual(["arraybuffer", "arraybuffer"]);
  });

  it("loopback chunks reach the interviewer's socket soft-clipped; other payloads are dropped", async () => {
    const r = rig();
    await r.controller.start();
    const bytes = new Uint8Array(new Int16Array([16384, 32767]).buffer);
    r.loopback(Buffer.from(bytes).toString("base64"));
    r.loopback(Array.from(bytes));
    r.loopback({ nope: true });
    const sent = r.sockets("interviewer")[0].binary() as Uint8Array[];
    expect(sent.map((b) => Array.from(new Int16Array(b.buffer, b.byteOffset, b.byteLength / 2)))).toEqual([
      [29659, 32605],
      [29659, 32605],
    ]);
  });

  it("what the host reads while the interviewer's socket opens reaches it in order, the newest 5 s of it", async () => {
    const r = rig();
    const gate = r.gateInterviewerSocket();
    const starting = r.controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.log).toContain("start_system_audio_capture");
    // Chunk n holds the 16-bit sample n, as the socket gets it (soft-clipped).
    const chunk = (n: number) => Buffer.from(new Int16Array(640).fill(n).buffer).toString("base64");
    const sample = (b: Uint8Array) => new Int16Array(b.buffer, b.byteOffset, 1)[0];
    const held = LOOPBACK_HOLD_BYTES / 1280;
    for (let n = 0; n < held + 2; n++) r.loopback(chunk(n));
    gate.resolve();
    await starting;
    r.loopback(chunk(9999));
    const sent = (r.sockets("interviewer")[0].binary() as Uint8Array[]).map(sample);
    const clipped = (n: number) => sample(loopbackChunkForSocket(chunk(n)) as Uint8Array);
    expect(sent).toEqual([...Array.from({ length: held }, (_, i) => i + 2), 9999].map(clipped));
  });

  it("microphone chunks go to the user's socket", async () => {
    const r = rig();
    await r.controller.start();
    r.sinks.user!(new ArrayBuffer(1280));
    expect(r.sockets("user")[0].binary()).toHaveLength(1);
  });

  it("with a saved device that looks like a microphone, the native loopback comes next", async () => {
    const r = rig({ savedDevice: "mic-array" });
    await r.controller.start();
    expect(r.log).toContain('device "mic-array"');
    expect(r.log).toContain("warn [Deepgram] Selected interviewer device unavailable. Falling back to native WASAPI.");
    expect(r.log.indexOf("start_system_audio_capture")).toBeGreaterThan(r.log.indexOf('device "mic-array"'));
    expect(r.flow[0][1]).toMatchObject({ interviewerDeviceId: "mic-array" });
    expect(r.ready()[0]).toMatchObject({ nativeLoopback: true });
  });

  it("with a usable saved device, that device feeds the interviewer and the loopback is not started", async () => {
    const r = rig({ savedDevice: "stereo-mix", device: true });
    await r.controller.start();
    expect(r.log).not.toContain("start_system_audio_capture");
    expect(r.ready()[0]).toMatchObject({ mic: true, interviewerPipeline: true, nativeLoopback: false });
  });

  it("when the native loopback fails: an input device, then display audio", async () => {
    const r = rig({ display: true });
    r.failNextSocket("interviewer");
    await r.controller.start();
    expect(
      r.log.filter(
        (l) => !l.startsWith("socket") && !l.startsWith("warn") && !l.includes("microphone_capture") && !l.includes("microphone-audio"),
      ),
    ).toEqual([
      "check_microphone_permission",
      "mic raw=true",
      "listen loopback-audio",
      "start_system_audio_capture",
      "unlisten loopback-audio",
      "stop_system_audio_capture",
      'device ""',
      "display",
    ]);
    expect(r.ready()[0]).toMatchObject({ mic: true, interviewerPipeline: true, nativeLoopback: false });
    expect(r.contexts).toHaveLength(2);
  });

  it("outside the host: no permission commands and no loopback, only a shared stream", async () => {
    const r = rig({ desktop: false });
    await r.controller.start();
    expect(r.log).toEqual(["mic raw=true", 'socket user null {"lowLatency":true}', 'device ""']);
    expect(r.ready()[0]).toMatchObject({ mic: true, interviewerPipeline: false, nativeLoopback: false, anyLive: true });
  });

  it("a refused microphone leaves the interviewer running", async () => {
    const r = rig({ mic: false });
    await r.controller.start();
    expect(r.ready()[0]).toMatchObject({ mic: false, nativeLoopback: true, anyLive: true });
    expect(r.restarts()).toEqual([]);
  });

  it("a user socket that cannot open ends the attempt: no interviewer, a restart, nothing left open", async () => {
    const r = rig();
    r.failNextSocket("user");
    await r.controller.start();
    expect(r.log).not.toContain("start_system_audio_capture");
    expect(r.streams[0].track.stop).toHaveBeenCalled();
    expect(r.contexts[0].state).toBe("closed");
    expect(r.restarts()).toEqual([{ reason: "start-no-live-channels", attempt: 1, delayMs: 400 }]);
  });
});

describe("the host's microphone reader", () => {
  const NATIVE_START = ["listen microphone-audio-error", "start_microphone_capture"];
  const PAGE_FALLBACK = [
    ...NATIVE_START,
    "unlisten microphone-audio-error",
    "stop_microphone_capture",
    "check_microphone_permission",
    "mic raw=true",
    'socket user null {"lowLatency":true}',
  ];
  it.each([
    {
      name: "a reader that records feeds the user's socket; the page opens no microphone",
      reader: "records" as Reader,
      desktop: true,
      log: [...NATIVE_START, 'socket user null {"lowLatency":true}', "listen microphone-audio"],
      status: { mic: true, nativeMic: true },
    },
    {
      name: "a refused reader hands over to the page's microphone",
      reader: "refused" as Reader,
      desktop: true,
      log: PAGE_FALLBACK,
      status: { mic: true, nativeMic: false },
    },
    {
      name: "a reader that dies during its start does too",
      reader: "dies" as Reader,
      desktop: true,
      log: PAGE_FALLBACK,
      status: { mic: true, nativeMic: false },
    },
    {
      name: "outside the host there is no reader to ask",
      reader: "records" as Reader,
      desktop: false,
      log: ["mic raw=true", 'socket user null {"lowLatency":true}'],
      status: { mic: true, nativeMic: false },
    },
  ])("$name", async ({ reader, desktop, log, status }) => {
    const r = rig({ reader, desktop });
    await r.controller.start();
    expect(r.log.filter((l) => !l.startsWith("warn")).slice(0, log.length)).toEqual(log);
    expect(r.controller.status()).toMatchObject({ ...status, interviewerPipeline: false, nativeLoopback: desktop });
    expect(r.contexts).toHaveLength(status.nativeMic ? 0 : 1);
    expect(r.ready()[0]).toMatchObject({ mic: true, anyLive: true });
  });

  it("its chunks reach the user's socket as they are; the loopback's are soft-clipped", async () => {
    const r = rig({ reader: "records" });
    await r.controller.start();
    const bytes = new Uint8Array(new Int16Array([16384, -32768]).buffer);
    r.emit("microphone-audio", Buffer.from(bytes).toString("base64"));
    r.emit("microphone-audio", "not base64!");
    r.loopback(Buffer.from(bytes).toString("base64"));
    const samples = (speaker: string) =>
      (r.sockets(speaker)[0].binary() as Uint8Array[]).map((b) => Array.from(new Int16Array(b.slice().buffer)));
    expect(samples("user")).toEqual([[16384, -32768]]);
    expect(samples("interviewer")).toEqual([[29659, -32605]]);
  });

  it("a device that goes away closes the user's socket as an ended track; the restart tries the reader again, then the page", async () => {
    const r = rig({ reader: "records" });
    await r.controller.start();
    r.emit("microphone-audio-error", "PulseAudio microphone error: Read: mic: Entity killed");
    expect(r.sockets("user")[0].closedWith).toEqual({ code: 4003, reason: "track-ended" });
    expect(r.restarts()).toEqual([{ reason: "native-mic-closed-4003", attempt: 1, delayMs: 400 }]);
    expect(r.controller.channels()).toEqual({ mic: false, interviewer: true });
    r.state.reader = "refused";
    await vi.advanceTimersByTimeAsync(400 + 240);
    expect(r.log.filter((l) => l === "start_microphone_capture")).toHaveLength(2);
    expect(r.controller.status()).toMatchObject({ mic: true, nativeMic: false, nativeLoopback: true });
    expect(r.streams).toHaveLength(1);
  });

  it("stop ends the reader and forgets both of its events", async () => {
    const r = rig({ reader: "records" });
    await r.controller.start();
    r.controller.stop();
    expect(r.log).toContain("stop_microphone_capture");
    expect(r.listeners()).toBe(0);
    expect(r.sockets("user")[0].closedWith).toEqual({ code: undefined, reason: undefined });
    r.emit("microphone-audio-error", "late");
    expect(r.restarts()).toEqual([]);
  });

  it("a user socket that cannot open stops the reader and ends the attempt, as for the page's microphone", async () => {
    const r = rig({ reader: "records" });
    r.failNextSocket("user");
    await r.controller.start();
    expect(r.log).toContain("stop_microphone_capture");
    expect(r.log).not.toContain("mic raw=true");
    expect(r.log).not.toContain("start_system_audio_capture");
    expect(r.listeners()).toBe(0);
    expect(r.restarts()).toEqual([{ reason: "start-no-live-channels", attempt: 1, delayMs: 400 }]);
  });
});

describe("stop and abandoned starts", () => {
  it("recording turned off during the start releases the microphone at the next check", async () => {
    const r = rig();
    const gate = r.gateMic();
    const starting = r.controller.start();
    await vi.advanceTimersByTimeAsync(0);
    r.state.recording = false;
    r.controller.stop();
    gate.resolve();
    await starting;
    expect(r.streams[0].track.stop).toHaveBeenCalled();
    expect(r.sockets()).toEqual([]);
    expect(r.phases()).not.toContain("deepgram.capture_ready");
    expect(r.controller.status().starting).toBe(false);
  });

  it("stop ends every channel, the loopback and the waveform, and schedules nothing", async () => {
    const r = rig();
    await r.controller.start();
    r.controller.stop();
    expect(r.sockets().map((s) => s.closedWith)).toEqual([{}, {}].map(() => ({ code: undefined, reason: undefined })));
    expect(r.streams[0].track.stop).toHaveBeenCalled();
    expect(r.contexts[0].state).toBe("closed");
    expect(r.log.slice(-2)).toEqual(["unlisten loopback-audio", "stop_system_audio_capture"]);
    expect(r.listeners()).toBe(0);
    r.sockets().forEach((s) => s.drop(1005));
    expect(r.restarts()).toEqual([]);
    await vi.advanceTimersByTimeAsync(60000);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a start right after a stop waits 240 ms", async () => {
    const r = rig();
    r.controller.stop();
    const starting = r.controller.start();
    await vi.advanceTimersByTimeAsync(239);
    expect(r.log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await starting;
    expect(r.log[0]).toBe("listen microphone-audio-error");
  });

  it("a second start while one runs, or while the microphone channel exists, does nothing", async () => {
    const r = rig();
    const gate = r.gateMic();
    const first = r.controller.start();
    await r.controller.start();
    gate.resolve();
    await first;
    await r.controller.start();
    expect(r.log.filter((l) => l.startsWith("mic"))).toHaveLength(1);
  });

  it("a stop and a start within 240 ms, twice, while the microphone is slow to answer: one attempt at a time", async () => {
    const r = rig({ desktop: false });
    const gate = r.gateMic();
    r.controller.stop();
    void r.controller.start();
    await vi.advanceTimersByTimeAsync(100);
    r.controller.stop();
    void r.controller.start();
    // The first attempt's wait ends, and then the stop window, before the microphone answers.
    await vi.advanceTimersByTimeAsync(400);
    gate.resolve();
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.log.filter((l) => l.startsWith("mic"))).toHaveLength(1);
    expect(
      r
        .sockets()
        .filter((s) => s.closedWith === null)
        .map((s) => s.url),
    ).toEqual(["ws://user"]);
    expect(r.streams.filter((s) => s.track.stop.mock.calls.length === 0)).toHaveLength(1);
    expect(r.controller.status().starting).toBe(false);
  });

  it("a storm of starts and stops leaves one running capture and nothing leaked", async () => {
    const r = rig();
    for (let i = 0; i < 5; i++) {
      void r.controller.start();
      await vi.advanceTimersByTimeAsync(i * 50);
      r.controller.stop();
    }
    void r.controller.start();
    await vi.advanceTimersByTimeAsync(1000);
    const open = r.sockets().filter((s) => s.closedWith === null);
    expect(open.map((s) => s.url).sort()).toEqual(["ws://interviewer", "ws://user"]);
    const liveStreams = r.streams.filter((s) => s.track.stop.mock.calls.length === 0);
    expect(liveStreams).toHaveLength(1);
    expect(r.contexts.filter((c) => c.state !== "closed")).toHaveLength(1);
    expect(r.listeners()).toBe(1);
  });
});

describe("restarts", () => {
  it("three starts without channels wait 400, 1200 and 2400 ms; one with a channel resets the delay", async () => {
    const r = rig({ desktop: false, mic: false });
    await r.controller.start();
    for (const wait of [400, 1200]) await vi.advanceTimersByTimeAsync(wait + 240);
    expect(r.restarts().map((f) => f!.delayMs)).toEqual([400, 1200, 2400]);
    r.state.mic = true;
    await vi.advanceTimersByTimeAsync(2400 + 240);
    expect(r.controller.status()).toMatchObject({ mic: true, attempts: 0, restartPending: false });
    r.sockets("user").at(-1)!.drop(1011);
    expect(r.restarts().at(-1)).toEqual({ reason: "user-ws-closed-1011", attempt: 1, delayMs: 400 });
  });

  it("a second close while a restart is pending schedules nothing more", async () => {
    const r = rig();
    await r.controller.start();
    r.sockets("user")[0].drop(1011);
    r.sockets("interviewer")[0].drop(1011);
    expect(r.restarts()).toEqual([{ reason: "user-ws-closed-1011", attempt: 1, delayMs: 400 }]);
  });

  it("after the service drops a socket, capture comes back with new sockets for every channel", async () => {
    const r = rig();
    await r.controller.start();
    r.sockets("interviewer")[0].drop(1011);
    expect(r.restarts()).toEqual([{ reason: "native-loopback-closed-1011", attempt: 1, delayMs: 400 }]);
    await vi.advanceTimersByTimeAsync(400 + 240);
    expect(r.sockets().map((s) => [s.url, s.readyState])).toEqual([
      ["ws://user", 2],
      ["ws://interviewer", 3],
      ["ws://user", 1],
      ["ws://interviewer", 1],
    ]);
    expect(r.ready()).toHaveLength(2);
    expect(r.listeners()).toBe(1);
  });

  it("no restart fires when recording went off meanwhile", async () => {
    const r = rig();
    await r.controller.start();
    r.sockets("user")[0].drop(1011);
    r.state.recording = false;
    await vi.advanceTimersByTimeAsync(5000);
    expect(r.sockets()).toHaveLength(2);
  });
});

describe("which sides are heard", () => {
  it("tells listeners when a side starts or stops being heard, with a stable snapshot in between", async () => {
    const r = rig();
    const seen: unknown[] = [];
    const unsubscribe = r.controller.subscribe(() => seen.push(r.controller.channels()));
    const before = r.controller.channels();
    expect(before).toEqual({ mic: false, interviewer: false });
    await r.controller.start();
    r.sockets("interviewer")[0].drop(1011);
    r.controller.stop();
    expect(seen).toEqual([
      { mic: true, interviewer: true },
      { mic: true, interviewer: false },
      { mic: false, interviewer: false },
    ]);
    expect(r.controller.channels()).toBe(seen[2]);
    unsubscribe();
    void r.controller.start();
    await vi.advanceTimersByTimeAsync(300);
    expect(r.controller.channels()).toEqual({ mic: true, interviewer: true });
    expect(seen).toHaveLength(3);
  });
});

describe("health supervision", () => {
  it("every 12 s a missing microphone channel restarts everything, named by what else is live", async () => {
    const r = rig({ mic: false });
    await r.controller.start();
    const unsupervise = r.controller.superviseHealth();
    await vi.advanceTimersByTimeAsync(12000);
    expect(r.restarts()).toEqual([{ reason: "health-mic-dead", attempt: 1, delayMs: 400 }]);
    unsupervise();
    expect(r.controller.status().restartPending).toBe(true);
  });

  it("without any live channel the reason is health-no-channels", async () => {
    const r = rig({ desktop: false, mic: false });
    const unsupervise = r.controller.superviseHealth();
    r.state.recording = true;
    await vi.advanceTimersByTimeAsync(12000);
    expect(r.restarts()).toEqual([{ reason: "health-no-channels", attempt: 1, delayMs: 400 }]);
    unsupervise();
  });

  it("a device change that leaves a track not live restarts, after 400 ms", async () => {
    const r = rig();
    await r.controller.start();
    const unsupervise = r.controller.superviseHealth();
    r.devices.dispatchEvent(new Event("devicechange"));
    await vi.advanceTimersByTimeAsync(400);
    expect(r.restarts()).toEqual([]);
    r.streams[0].track.readyState = "ended";
    r.devices.dispatchEvent(new Event("devicechange"));
    await vi.advanceTimersByTimeAsync(400);
    expect(r.phases()).toContain("deepgram.devicechange");
    expect(r.restarts()).toEqual([{ reason: "media-devicechange", attempt: 1, delayMs: 400 }]);
    unsupervise();
  });

  it("a microphone track that ends closes its socket and restarts", async () => {
    const r = rig();
    await r.controller.start();
    const unsupervise = r.controller.superviseHealth();
    r.streams[0].track.end();
    expect(r.sockets("user")[0].closedWith).toEqual({ code: 4003, reason: "track-ended" });
    expect(r.restarts()).toHaveLength(1);
    unsupervise();
  });
});

describe("settling the interviewer's speech for an answer", () => {
  const interim = { type: "Results", is_final: false, channel: { alternatives: [{ transcript: "tell me about a" }] } };
  const final = { type: "Results", is_final: true, channel: { alternatives: [{ transcript: "tell me about a time" }] } };

  it.each<[string, { heard: boolean; answered: "final" | "late" | "never" }, "final" | "timeout" | null, boolean]>([
    ["words pending, their final comes at once", { heard: true, answered: "final" }, "final", true],
    ["words pending, the service is slow: the wait ends", { heard: true, answered: "late" }, "timeout", true],
    ["nothing pending: nothing is sent, nothing waited for", { heard: false, answered: "never" }, null, false],
  ])("%s", async (_name, { heard, answered }, outcome, finalizeSent) => {
    const r = rig();
    await r.controller.start();
    const socket = r.sockets("interviewer")[0];
    if (heard) socket.receive(interim);
    const settled = r.controller.settleSpeech("interviewer", 600);
    let seen: string | null = null;
    void settled?.then((o) => (seen = o));
    if (answered === "final") socket.receive(final);
    await vi.advanceTimersByTimeAsync(answered === "late" ? 600 : 0);
    if (answered === "late") socket.receive(final);
    await vi.advanceTimersByTimeAsync(600);
    expect(seen).toBe(outcome);
    expect(socket.texts().filter((t) => t.includes("Finalize"))).toEqual(finalizeSent ? ['{"type":"Finalize"}'] : []);
  });

  it("a closed socket cannot be asked: the answer goes on from the interim", async () => {
    const r = rig();
    await r.controller.start();
    const socket = r.sockets("interviewer")[0];
    socket.receive(interim);
    socket.readyState = 3;
    expect(r.controller.settleSpeech("interviewer", 600)).toBeNull();
    expect(socket.texts()).toEqual([]);
  });
});

describe("native readers feeding sockets the host keeps", () => {
  const MIC_AND_LOOPBACK = [
    "listen microphone-audio-error",
    "start_microphone_capture",
    'host socket user null {"lowLatency":true}',
    "feed microphone",
    "listen loopback-audio",
    "start_system_audio_capture",
    'host socket interviewer ["React","Kafka"] {"lowLatency":true}',
    "unlisten loopback-audio",
    "feed loopback",
  ];
  it("the host's sockets take both readers' audio: the page opens none and listens to no audio", async () => {
    const r = rig({ reader: "records", hostSockets: "kept" });
    await r.controller.start();
    expect(r.log.filter((l) => !l.startsWith("warn"))).toEqual(MIC_AND_LOOPBACK);
    expect(r.controller.status()).toMatchObject({ mic: true, nativeMic: true, nativeLoopback: true });
    // Audio events that were on their way when the feed began go nowhere.
    r.loopback(Buffer.from(new Uint8Array(1280)).toString("base64"));
    r.emit("microphone-audio", Buffer.from(new Uint8Array(1280)).toString("base64"));
    expect(r.sockets().flatMap((s) => s.binary())).toEqual([]);
    // Supervision still runs in the page: the keep-alive, and a close restarts capture.
    await vi.advanceTimersByTimeAsync(3000);
    expect(r.sockets("interviewer")[0].texts()).toContain(JSON.stringify({ type: "KeepAlive" }));
    r.sockets("interviewer")[0].drop(1011);
    expect(r.restarts()).toEqual([{ reason: "native-loopback-closed-1011", attempt: 1, delayMs: 400 }]);
  });

  it("a host that will not reach the address leaves both readers on the page's sockets and events", async () => {
    const r = rig({ reader: "records", hostSockets: "not-reachable" });
    await r.controller.start();
    expect(r.log.filter((l) => !l.startsWith("warn"))).toEqual([
      "listen microphone-audio-error",
      "start_microphone_capture",
      'host socket user null {"lowLatency":true}',
      'socket user null {"lowLatency":true}',
      "listen microphone-audio",
      "listen loopback-audio",
      "start_system_audio_capture",
      'host socket interviewer ["React","Kafka"] {"lowLatency":true}',
      'socket interviewer ["React","Kafka"] {"lowLatency":true}',
    ]);
    r.loopback(Buffer.from(new Uint8Array(1280)).toString("base64"));
    r.emit("microphone-audio", Buffer.from(new Uint8Array(1280)).toString("base64"));
    expect(r.sockets("interviewer")[0].binary()).toHaveLength(1);
    expect(r.sockets("user")[0].binary()).toHaveLength(1);
  });

  it("a feed the host refuses fails the channel as a socket that cannot open, and leaves nothing open", async () => {
    const r = rig({ reader: "records", hostSockets: "feed-fails" });
    await r.controller.start();
    expect(r.log).toContain("stop_microphone_capture");
    expect(r.log).not.toContain("start_system_audio_capture");
    expect(r.sockets("user")[0].closedWith).not.toBeNull();
    expect(r.listeners()).toBe(0);
    expect(r.restarts()).toEqual([{ reason: "start-no-live-channels", attempt: 1, delayMs: 400 }]);
  });
});
