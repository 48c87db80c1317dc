import { afterEach, describe, expect, it, vi } from "vitest";
import { createMediaCapture, releaseGraph, type MediaEnv } from "./mediaCapture";

class FakeTrack {
  readyState = "live";
  constructor(readonly kind = "audio") {}
  stop = vi.fn(() => {
    this.readyState = "ended";
  });
  clone = vi.fn(() => new FakeTrack(this.kind));
}

function stream(...tracks: FakeTrack[]) {
  return {
    tracks,
    getAudioTracks: () => tracks.filter((t) => t.kind === "audio"),
    getTracks: () => tracks,
  } as unknown as MediaStream & { tracks: FakeTrack[] };
}

function fakeNode(kind: string) {
  return { kind, connect: vi.fn(), disconnect: vi.fn(), gain: { value: 1 }, onaudioprocess: null as unknown, port: undefined as unknown };
}

function fakeContext(o: { addModule?: () => Promise<void>; sampleRate?: number } = {}) {
  const made: ReturnType<typeof fakeNode>[] = [];
  const make = (kind: string) => {
    const n = fakeNode(kind);
    made.push(n);
    return n;
  };
  return {
    made,
    state: "suspended",
    sampleRate: o.sampleRate ?? 48000,
    destination: { kind: "destination" },
    resume: vi.fn(async function (this: { state: string }) {
      this.state = "running";
    }),
    close: vi.fn(async function (this: { state: string }) {
      this.state = "closed";
    }),
    createMediaStreamSource: vi.fn(() => make("source")),
    createGain: vi.fn(() => make("gain")),
    createScriptProcessor: vi.fn(() => make("script")),
    createAnalyser: vi.fn(() => ({
      ...make("analyser"),
      fftSize: 0,
      frequencyBinCount: 128,
      getByteFrequencyData: vi.fn((a: Uint8Array) => a.fill(7)),
    })),
    audioWorklet: { addModule: vi.fn(o.addModule ?? (async () => {})) },
  };
}

function env(o: { desktop?: boolean; devices?: { deviceId: string; label: string }[]; worklet?: boolean } = {}) {
  const logs: string[] = [];
  let shared: MediaStream | null = null;
  const opened: unknown[] = [];
  const gum = vi.fn(async (constraints: unknown) => {
    opened.push(constraints);
    return stream(new FakeTrack());
  });
  const frames: (() => void)[] = [];
  const waveforms: number[][] = [];
  const contexts: ReturnType<typeof fakeContext>[] = [];
  const e: MediaEnv = {
    mediaDevices: () =>
      ({
        getUserMedia: gum,
        enumerateDevices: async () => (o.devices ?? []).map((d) => ({ ...d, kind: "audioinput" })),
      }) as unknown as MediaDevices,
    createContext: () => {
      const c = fakeContext();
      contexts.push(c);
      return c as unknown as AudioContext;
    },
    hasWorkletNode: () => o.worklet ?? true,
    makeStream: (tracks) => stream(...(tracks as unknown as FakeTrack[])),
    isDesktop: () => o.desktop ?? true,
    sharedStream: { get: () => shared, set: (s) => (shared = s) },
    onMicrophoneError: () => logs.push("microphone error"),
    setWaveform: (d) => waveforms.push(d),
    requestFrame: (cb) => frames.push(cb),
    cancelFrame: () => {},
    console: {
      log: () => {},
      info: (m: string, ...rest: unknown[]) => logs.push(`${m} ${rest.map((r) => JSON.stringify(r)).join(" ")}`.trim()),
      warn: (m: string) => logs.push(m),
      error: () => {},
    },
  };
  return {
    env: e,
    capture: createMediaCapture(e),
    logs,
    opened,
    gum,
    shared: () => shared,
    setShared: (s: MediaStream) => (shared = s),
    frames,
    waveforms,
    contexts,
  };
}

afterEach(() => vi.unstubAllGlobals());

describe("opening the microphone", () => {
  it.each([
    [true, false],
    [false, true],
  ])("raw=%s asks for voice processing %s, one channel at 48 kHz", async (raw, processing) => {
    const e = env();
    await e.capture.openMicrophone(raw);
    expect(e.opened).toEqual([
      {
        audio: {
          echoCancellation: processing,
          noiseSuppression: processing,
          autoGainControl: processing,
          channelCount: { ideal: 1 },
          sampleRate: { ideal: 48000 },
        },
      },
    ]);
  });

  it("a refusal marks the microphone as failed and gives nothing", async () => {
    const e = env();
    e.gum.mockRejectedValueOnce(new DOMException("denied", "NotAllowedError"));
    expect(await e.capture.openMicrophone(true)).toBeNull();
    expect(e.logs).toEqual(["[Deepgram] Mic access denied:", "microphone error"]);
  });
});

describe("the interviewer's input device", () => {
  const devices = [
    { deviceId: "default", label: "Default" },
    { deviceId: "mic-1", label: "Microphone Array" },
    { deviceId: "mon-1", label: "Monitor of Built-in Audio Analog Stereo" },
  ];

  it("detects a PulseAudio monitor, opens exactly it and shares the stream", async () => {
    const e = env({ devices });
    const s = await e.capture.openInterviewerDevice("");
    expect(e.opened).toEqual([{ audio: { deviceId: { exact: "mon-1" } } }]);
    expect(e.shared()).toBe(s);
    expect(e.logs).toContain('[Deepgram] Found loopback device: "Monitor of Built-in Audio Analog Stereo"');
    expect(e.logs[0]).toBe(
      '[Deepgram] Audio input devices: ["\\"Default\\" default…","\\"Microphone Array\\" mic-1…","\\"Monitor of Built-in Audio Analog Stereo\\" mon-1…"]',
    );
  });

  it("skips a saved device named like a microphone, without detecting another", async () => {
    const e = env({ devices });
    expect(await e.capture.openInterviewerDevice("mic-1")).toBeNull();
    expect(e.opened).toEqual([]);
    expect(e.logs.at(-1)).toMatch(/^\[Deepgram\] Saved interviewer device looks like a microphone/);
  });

  it("reuses the shared stream's live audio as copies, before anything else", async () => {
    const e = env({ devices });
    const live = new FakeTrack();
    const ended = new FakeTrack();
    ended.readyState = "ended";
    e.setShared(stream(live, ended, new FakeTrack("video")));
    const s = (await e.capture.openInterviewerDevice("")) as unknown as { tracks: FakeTrack[] };
    expect(s.tracks).toHaveLength(1);
    expect(live.clone).toHaveBeenCalled();
    expect(e.opened).toEqual([]);
  });

  it("outside the host gives nothing without a shared stream", async () => {
    const e = env({ desktop: false, devices });
    expect(await e.capture.openInterviewerDevice("")).toBeNull();
    expect(e.opened).toEqual([]);
  });

  it("a device that cannot be opened gives nothing", async () => {
    const e = env({ devices });
    e.gum.mockRejectedValueOnce(new Error("busy"));
    expect(await e.capture.openInterviewerDevice("")).toBeNull();
    expect(e.logs.at(-1)).toBe("[Deepgram] Could not acquire interviewer audio:");
  });
});

describe("display audio", () => {
  function withDisplay(result: () => Promise<MediaStream>) {
    const e = env();
    const devices = e.env.mediaDevices()!;
    (devices as unknown as { getDisplayMedia: unknown }).getDisplayMedia = vi.fn(result);
    e.env.mediaDevices = () => devices;
    return e;
  }

  it("a shared screen without its audio is stopped at once", async () => {
    const video = new FakeTrack("video");
    const e = withDisplay(async () => stream(video));
    expect(await e.capture.requestDisplayAudio()).toBeNull();
    expect(video.stop).toHaveBeenCalled();
    expect(e.shared()).toBeNull();
  });

  it("with audio the whole stream is shared and copies of its audio are returned", async () => {
    const audio = new FakeTrack();
    const whole = stream(new FakeTrack("video"), audio);
    const e = withDisplay(async () => whole);
    const s = (await e.capture.requestDisplayAudio()) as unknown as { tracks: FakeTrack[] };
    expect(e.shared()).toBe(whole);
    expect(s.tracks).toHaveLength(1);
    expect(audio.clone).toHaveBeenCalled();
  });

  it("gives nothing where the webview has no screen sharing, or the user refuses", async () => {
    expect(await env().capture.requestDisplayAudio()).toBeNull();
    const e = withDisplay(async () => Promise.reject(new DOMException("no", "NotAllowedError")));
    expect(await e.capture.requestDisplayAudio()).toBeNull();
    expect(e.logs).toEqual(["[Deepgram] Desktop display audio fallback was not granted:"]);
  });
});

describe("the capture graph", () => {
  class WorkletNode {
    port = { onmessage: null as ((e: { data: unknown }) => void) | null };
    connect = vi.fn();
    disconnect = vi.fn();
    constructor(
      readonly context: unknown,
      readonly name: string,
      readonly options: unknown,
    ) {}
  }

  it("gives nothing for a stream without audio", async () => {
    const e = env();
    expect(await e.capture.openGraph(stream(new FakeTrack("video")), "user")).toBeNull();
    expect(e.contexts).toHaveLength(0);
  });

  it("the interviewer's graph has a gain of 3 and a worklet producer feeding the sink", async () => {
    vi.stubGlobal("AudioWorkletNode", WorkletNode);
    const e = env();
    const input = (await e.capture.openGraph(stream(new FakeTrack()), "interviewer"))!;
    expect(input.ownsContext).toBe(true);
    expect(input.context.state).toBe("running");
    expect(input.gain!.gain.value).toBe(3);
    const chunks: ArrayBuffer[] = [];
    const graph = await e.capture.completeGraph(input, (c) => chunks.push(c));
    const producer = graph.producer as unknown as WorkletNode;
    expect(producer.name).toBe("pcm-worklet");
    expect(e.contexts[0].audioWorklet.addModule).toHaveBeenCalledWith("/audio/pcm-worklet.js");
    expect(input.gain!.connect).toHaveBeenCalledWith(producer);
    expect(producer.connect).toHaveBeenCalledWith(e.contexts[0].destination);
    producer.port.onmessage!({ data: new ArrayBuffer(1280) });
    expect(chunks).toHaveLength(1);
    await releaseGraph(graph);
    expect(producer.port.onmessage).toBeNull();
    expect(e.contexts[0].state).toBe("closed");
  });

  it("falls back to a script processor when the worklet cannot load, and tries again on the next context", async () => {
    vi.stubGlobal("AudioWorkletNode", WorkletNode);
    const e = env();
    const failing = fakeContext({ addModule: async () => Promise.reject(new Error("404")) });
    const input = (await e.capture.openGraph(stream(new FakeTrack()), "user", failing as unknown as AudioContext))!;
    expect(input.gain).toBeNull();
    const chunks: ArrayBuffer[] = [];
    const graph = await e.capture.completeGraph(input, (c) => chunks.push(c));
    expect(failing.createScriptProcessor).toHaveBeenCalledWith(1024, 1, 1);
    expect(e.logs).toEqual(["[Deepgram] AudioWorklet load failed, falling back to ScriptProcessor"]);
    const script = graph.producer as unknown as { onaudioprocess: (e: unknown) => void };
    script.onaudioprocess({ inputBuffer: { getChannelData: () => new Float32Array(1024) } });
    expect(chunks[0].byteLength).toBe(341 * 2);
    // A context it did not make is left open for its owner.
    await releaseGraph(graph);
    expect(failing.state).toBe("running");

    const next = fakeContext();
    const again = await e.capture.completeGraph(
      (await e.capture.openGraph(stream(new FakeTrack()), "user", next as unknown as AudioContext))!,
      () => {},
    );
    expect(next.audioWorklet.addModule).toHaveBeenCalledTimes(1);
    expect(again.producer).toBeInstanceOf(WorkletNode);
    // Loaded once per context.
    await e.capture.completeGraph((await e.capture.openGraph(stream(new FakeTrack()), "user", next as unknown as AudioContext))!, () => {});
    expect(next.audioWorklet.addModule).toHaveBeenCalledTimes(1);
  });

  it("without worklet support the script processor is used without trying to load", async () => {
    const e = env({ worklet: false });
    const ctx = fakeContext();
    await e.capture.completeGraph((await e.capture.openGraph(stream(new FakeTrack()), "user", ctx as unknown as AudioContext))!, () => {});
    expect(ctx.audioWorklet.addModule).not.toHaveBeenCalled();
    expect(ctx.createScriptProcessor).toHaveBeenCalled();
  });

  it("the waveform writes 128 spectrum values on every second frame until stopped", () => {
    const e = env();
    const ctx = fakeContext();
    const stop = e.capture.startWaveform(ctx as unknown as AudioContext, stream(new FakeTrack()));
    for (let i = 0; i < 4; i++) e.frames.shift()!();
    expect(e.waveforms).toHaveLength(2);
    expect(e.waveforms[0]).toHaveLength(128);
    stop();
    e.frames.shift()?.();
    expect(e.waveforms).toHaveLength(2);
  });
});
