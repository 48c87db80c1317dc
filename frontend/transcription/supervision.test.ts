import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeSocket } from "../tests/fakeSocket";
import type { LiveEvent, Speaker } from "./liveEvents";
import { superviseMediaSocket, superviseNativeSocket, type SupervisedSocket, type SupervisionContext } from "./supervision";

const KEEPALIVE = '{"type":"KeepAlive"}';

function context(recording = true) {
  const lastMessage: Record<string, number> = {};
  const closed: [SupervisedSocket, string][] = [];
  const events: [LiveEvent, Speaker][] = [];
  const flow: [string, Record<string, unknown> | undefined][] = [];
  const warnings: string[] = [];
  const state = { stopping: false, recording };
  const ctx: SupervisionContext = {
    now: () => Date.now(),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
    isStopping: () => state.stopping,
    isRecording: () => state.recording,
    lastMessageAt: (s) => lastMessage[s] ?? 0,
    markMessage: (s) => (lastMessage[s] = Date.now()),
    handleEvent: (e, s) => {
      lastMessage[s] = Date.now();
      events.push([e, s]);
    },
    onClosed: (channel, reason) => closed.push([channel, reason]),
    flow: (phase, fields) => flow.push([phase, fields]),
    console: { info: () => {}, warn: (m: string) => warnings.push(m), error: () => {} },
  };
  return { ctx, state, closed, events, flow, warnings, phases: () => flow.map(([p]) => p) };
}

class FakeTrack extends EventTarget {
  readyState = "live";
  end() {
    this.readyState = "ended";
    this.dispatchEvent(new Event("ended"));
  }
}

function media(recording = true) {
  const c = context(recording);
  const socket = new FakeSocket("ws://x");
  socket.open();
  const track = new FakeTrack();
  const stream = { getAudioTracks: () => [track] } as unknown as MediaStream;
  const audioContext = { state: "running" as AudioContextState, resume: vi.fn(async () => {}) };
  const channel = superviseMediaSocket(
    c.ctx,
    { socket, transport: "proxy" },
    {
      speaker: "user",
      startedAt: Date.now() - 35.4,
      keytermCount: 7,
      stream,
      context: audioContext,
    },
  );
  const chunk = () => channel.send(new ArrayBuffer(1280));
  return { ...c, socket, track, audioContext, channel, chunk };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(5_000_000);
});
afterEach(() => vi.useRealTimers());

describe("media-stream channel", () => {
  it("records the open and sends chunks as they come", () => {
    const m = media();
    expect(m.flow[0]).toEqual(["deepgram.ws_open", { speaker: "user", connectMs: 35, keyterms: 0, transport: "proxy" }]);
    m.chunk();
    m.chunk();
    expect(m.socket.binary()).toHaveLength(2);
  });

  it("sends a keep-alive only when audio paused for more than 2.5 s", () => {
    const m = media();
    for (let i = 0; i < 75; i++) {
      m.chunk();
      vi.advanceTimersByTime(40);
    }
    expect(m.socket.texts()).toEqual([]);
    // The last chunk went at 2960 ms: the tick at 6000 ms finds a gap of 3040 ms.
    vi.advanceTimersByTime(3000);
    expect(m.socket.texts()).toEqual([KEEPALIVE]);
    expect(m.closed).toEqual([]);
  });

  it("a microphone silent for 2.6 s gets a keep-alive, and after more than 6 s the socket is closed with 4003", () => {
    const m = media();
    m.chunk();
    vi.advanceTimersByTime(3000);
    expect(m.socket.texts()).toEqual([KEEPALIVE]);
    vi.advanceTimersByTime(3000);
    expect(m.socket.closedWith).toBeNull();
    vi.advanceTimersByTime(3000);
    expect(m.socket.closedWith).toEqual({ code: 4003, reason: "pcm-stalled" });
    expect(m.flow.at(-1)).toEqual(["deepgram.pcm_stalled", { speaker: "user", sincePcm: 9000 }]);
    expect(m.closed).toEqual([[m.channel, "user-ws-closed-4003"]]);
  });

  it("does not count missing audio as a stall while recording is off", () => {
    const m = media(false);
    vi.advanceTimersByTime(30000);
    expect(m.socket.closedWith).toBeNull();
    expect(m.socket.texts().length).toBe(10);
  });

  it("resumes a suspended audio context on the keep-alive tick", () => {
    const m = media();
    m.audioContext.state = "suspended";
    vi.advanceTimersByTime(3000);
    expect(m.audioContext.resume).toHaveBeenCalledTimes(1);
  });

  it("replaces the socket instead of queueing beyond 64 KiB, and drops every later chunk", () => {
    const m = media();
    m.socket.bufferedAmount = 65536;
    m.chunk();
    expect(m.socket.binary()).toHaveLength(1);
    m.socket.bufferedAmount = 65537;
    m.chunk();
    m.chunk();
    expect(m.socket.binary()).toHaveLength(1);
    expect(m.socket.closedWith).toEqual({ code: 4002, reason: "audio-backlog" });
    expect(m.flow.at(-1)).toEqual(["deepgram.ws_audio_backlog", { speaker: "user", bufferedBytes: 65537 }]);
    expect(m.warnings).toContain("[Deepgram/user] audio backlog 64KB. Reconnecting.");
    expect(m.closed.map(([, r]) => r)).toEqual(["user-ws-closed-4002"]);
  });

  it.each([
    ["two readings above 512 KiB that do not fall close it", [600_000, 600_000], 2],
    ["a falling reading resets the count", [600_000, 599_000, 599_000, 599_000], 4],
    ["a reading at 512 KiB does not count", [524_288, 524_288, 524_288], null],
  ])("dead socket: %s", (_name, readings, closingReading) => {
    const m = media();
    const start = Date.now();
    // Audio keeps flowing between the watchdog's readings (never at the same instant), so
    // only the readings matter.
    vi.advanceTimersByTime(20);
    const audio = setInterval(() => m.chunk(), 40);
    readings.forEach((bytes, i) => {
      m.socket.receive({ type: "Metadata" });
      vi.advanceTimersByTime(start + 15000 * (i + 1) - 1 - Date.now());
      m.socket.bufferedAmount = bytes;
      vi.advanceTimersByTime(1);
      m.socket.bufferedAmount = 0;
      const closing = closingReading !== null && i + 1 >= closingReading;
      expect(m.socket.closedWith).toEqual(closing ? { code: 4001, reason: "dead-socket" } : null);
    });
    clearInterval(audio);
    if (closingReading !== null) expect(m.phases()).toContain("deepgram.ws_dead_socket");
  });

  it("closes with 4001 idle-stall after 45 s without a message", () => {
    const m = media();
    const tick = setInterval(() => m.chunk(), 40);
    vi.advanceTimersByTime(30000);
    m.socket.receive({ type: "Results", channel: { alternatives: [{ transcript: "" }] } });
    vi.advanceTimersByTime(30000);
    expect(m.socket.closedWith).toBeNull();
    vi.advanceTimersByTime(15000);
    clearInterval(tick);
    expect(m.socket.closedWith).toEqual({ code: 4001, reason: "idle-stall" });
    expect(m.flow.at(-1)).toEqual(["deepgram.ws_stall_detected", { speaker: "user", idleMs: 45000 }]);
  });

  it("closes with 4003 track-ended when the microphone goes away, unless capture is stopping", () => {
    const m = media();
    m.state.stopping = true;
    m.track.end();
    expect(m.socket.closedWith).toBeNull();
    m.state.stopping = false;
    m.track.end();
    expect(m.socket.closedWith).toEqual({ code: 4003, reason: "track-ended" });
    expect(m.closed.map(([, r]) => r)).toEqual(["user-ws-closed-4003"]);
  });

  it("hands parsed messages to the transcript and ignores malformed ones", () => {
    const m = media();
    m.socket.receive("{broken");
    m.socket.receive({ type: "Results", is_final: true, channel: { alternatives: [{ transcript: "hi" }] } });
    expect(m.events).toEqual([[{ kind: "final", text: "hi", confidence: 0.9 }, "user"]]);
  });

  it("reports a close by the service once, with its code, and stops its timers", () => {
    const m = media();
    m.socket.drop(1011);
    m.socket.drop(1011);
    expect(m.closed).toEqual([[m.channel, "user-ws-closed-1011"]]);
    vi.advanceTimersByTime(60000);
    expect(m.socket.texts()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a supervision close is reported at once and not again when the close event follows", () => {
    const m = media();
    m.socket.bufferedAmount = 70000;
    m.chunk();
    expect(m.closed).toHaveLength(1);
    m.socket.drop(4002);
    expect(m.closed).toHaveLength(1);
  });

  it("ended by the controller: closed without a code, no restart, no timers, no track listener", () => {
    const m = media();
    m.channel.end();
    expect(m.socket.closedWith).toEqual({ code: undefined, reason: undefined });
    m.socket.drop(1005);
    m.track.end();
    expect(m.closed).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("native-loopback channel", () => {
  function native() {
    const c = context();
    const socket = new FakeSocket("ws://x");
    socket.open();
    const channel = superviseNativeSocket(c.ctx, { socket, transport: "direct" }, { startedAt: Date.now() - 12, keytermCount: 30 });
    return { ...c, socket, channel };
  }

  it("records the open with its path and key terms", () => {
    const n = native();
    expect(n.flow).toEqual([
      ["deepgram.ws_open", { speaker: "interviewer", connectMs: 12, keyterms: 30, transport: "direct", path: "native_loopback" }],
    ]);
  });

  it("sends the keep-alive every 3 s even while audio flows, and never closes for silence", () => {
    const n = native();
    const tick = setInterval(() => n.channel.forward(new Uint8Array(1280)), 40);
    vi.advanceTimersByTime(9000);
    expect(n.socket.texts()).toEqual([KEEPALIVE, KEEPALIVE, KEEPALIVE]);
    expect(n.socket.binary()).toHaveLength(225);
    clearInterval(tick);
    vi.advanceTimersByTime(120000);
    expect(n.socket.closedWith).toBeNull();
  });

  it("drops chunks while the socket is not open, and restarts as native-loopback when the service closes it", () => {
    const n = native();
    n.socket.drop(1011);
    expect(n.channel.forward(new Uint8Array(2))).toBe(false);
    expect(n.socket.binary()).toEqual([]);
    expect(n.closed.map(([, r]) => r)).toEqual(["native-loopback-closed-1011"]);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("silence after the host's last chunk", () => {
  const CHUNK = 1280;
  function native() {
    const c = context();
    const socket = new FakeSocket("ws://x");
    socket.open();
    const channel = superviseNativeSocket(c.ctx, { socket, transport: "proxy" }, { startedAt: Date.now(), keytermCount: 0 });
    /** Milliseconds of audio in each binary message, real (1280 bytes of 0x11) or filled (zeros). */
    const sent = () => (socket.binary() as Uint8Array[]).map((b) => (b[0] === 0x11 ? "s" : `${b.byteLength / 32}ms`));
    const speak = (ms: number) => {
      for (let t = 0; t < ms; t += 40) {
        channel.forward(new Uint8Array(CHUNK).fill(0x11));
        vi.advanceTimersByTime(40);
      }
    };
    return { socket, channel, sent, speak };
  }

  it("fills the tail the service needs to end the utterance, and nothing more", () => {
    const n = native();
    n.speak(400);
    vi.advanceTimersByTime(10000);
    const filled = n.sent().slice(10);
    expect(filled.reduce((sum, m) => sum + parseInt(m), 0)).toBe(2000);
    expect(n.sent().slice(0, 10)).toEqual(Array(10).fill("s"));
  });

  it("leaves late and bunched chunks alone", () => {
    const n = native();
    n.speak(400);
    vi.advanceTimersByTime(400);
    for (let i = 0; i < 4; i++) n.channel.forward(new Uint8Array(CHUNK).fill(0x11));
    n.speak(400);
    expect(n.sent()).toEqual(Array(24).fill("s"));
    // A pause of 480 ms is still no silence.
    vi.advanceTimersByTime(440);
    expect(n.sent()).toHaveLength(24);
  });

  it("puts a silent stretch the host left out back between words, less the slack", () => {
    const n = native();
    n.speak(400);
    vi.advanceTimersByTime(600);
    n.speak(40);
    const sent = n.sent();
    expect(sent.at(-1)).toBe("s");
    const gap = sent.slice(10, -1).reduce((sum, m) => sum + parseInt(m), 0);
    // The last word's chunk went at 360 ms, the next comes at 1000 ms: 640 ms less the slack.
    expect(gap).toBe(520);
  });

  it("does not back-fill a long pause when sound returns", () => {
    const n = native();
    n.speak(200);
    vi.advanceTimersByTime(60000);
    const before = n.sent().length;
    n.speak(200);
    expect(n.sent().slice(before)).toEqual(Array(5).fill("s"));
  });
});
