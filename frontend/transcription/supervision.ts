// Keeps a running transcription socket honest: audio that stops draining, a service that
// stops answering and audio that stops arriving each close the socket with their own code,
// and every close, whoever made it, hands the channel back to the controller for a restart.

import { liveEventOf, type LiveEvent, type Speaker } from "./liveEvents";
import { WS_OPEN, type OpenedSocket } from "./liveSocket";

export const KEEPALIVE_TEXT = JSON.stringify({ type: "KeepAlive" });
/** Asks the service to end the utterance in progress now: its final comes at once. */
export const FINALIZE_TEXT = JSON.stringify({ type: "Finalize" });
export const KEEPALIVE_INTERVAL_MS = 3000;
export const WATCHDOG_INTERVAL_MS = 15000;
/** About 2 s of audio: rather than queue more, the socket is replaced. */
export const BACKLOG_LIMIT_BYTES = 64 * 1024;
export const DEAD_SOCKET_BYTES = 512 * 1024;
export const DEAD_SOCKET_READINGS = 2;
export const KEEPALIVE_GAP_MS = 2500;
export const PCM_STALL_MS = 6000;
export const IDLE_STALL_MS = 45000;

export const CLOSE_DEAD_SOCKET = { code: 4001, reason: "dead-socket" } as const;
export const CLOSE_IDLE_STALL = { code: 4001, reason: "idle-stall" } as const;
export const CLOSE_AUDIO_BACKLOG = { code: 4002, reason: "audio-backlog" } as const;
export const CLOSE_PCM_STALLED = { code: 4003, reason: "pcm-stalled" } as const;
export const CLOSE_TRACK_ENDED = { code: 4003, reason: "track-ended" } as const;

type CloseCause = { code: number; reason: string };

/** What supervision reads from and reports to the capture controller. */
export interface SupervisionContext {
  now(): number;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  isStopping(): boolean;
  isRecording(): boolean;
  lastMessageAt(speaker: Speaker): number;
  markMessage(speaker: Speaker): void;
  /** Transcript assembly: it also stamps the speaker's last-message time. */
  handleEvent(event: LiveEvent, speaker: Speaker): void;
  /** The socket closed, by the service or by supervision; `reason` names the restart. */
  onClosed(channel: SupervisedSocket, reason: string): void;
  flow(phase: string, fields?: Record<string, unknown>): void;
  console: Pick<Console, "info" | "warn" | "error">;
}

export interface SupervisedSocket extends OpenedSocket {
  readonly speaker: Speaker;
  isOpen(): boolean;
  /** Sends the finalize text while the socket is open; whether it was sent. */
  finalize(): boolean;
  /** Ends it at the controller's request: timers cleared, closed without a code, no restart. */
  end(): void;
}

export interface MediaSocketSupervisor extends SupervisedSocket {
  /** The channel's PCM sender. */
  send(chunk: ArrayBuffer): void;
}

export interface NativeSocketSupervisor extends SupervisedSocket {
  /** Sends one chunk while the socket is open; false when it was dropped. */
  forward(chunk: Uint8Array): boolean;
  /** The host's device failed: closes like an ended track, and the controller restarts. */
  deviceEnded(): void;
}

interface Common {
  /** When opening began, for the open record. */
  startedAt: number;
  keytermCount: number;
}

/** The handlers both kinds of channel share, and a close that is handled exactly once. */
function supervise(ctx: SupervisionContext, opened: OpenedSocket, speaker: Speaker, reasonPrefix: string) {
  const { socket } = opened;
  const timers: unknown[] = [];
  const cleanups: (() => void)[] = [];
  let done = false;
  const finish = () => {
    done = true;
    for (const t of timers.splice(0)) ctx.clearInterval(t);
    for (const fn of cleanups.splice(0)) fn();
  };
  const channel: SupervisedSocket = {
    ...opened,
    speaker,
    isOpen: () => socket.readyState === WS_OPEN,
    finalize() {
      if (done || socket.readyState !== WS_OPEN) return false;
      socket.send(FINALIZE_TEXT);
      return true;
    },
    end() {
      if (done) return;
      finish();
      if (socket.readyState !== WS_OPEN) return;
      try {
        socket.close();
      } catch {
        // Closing already.
      }
    },
  };
  const closed = (code: number) => {
    if (done) return;
    finish();
    ctx.console.info(`[Deepgram/${speaker}] closed code=${code}`);
    ctx.onClosed(channel, `${reasonPrefix}${code}`);
  };
  socket.onmessage = (event) => {
    const live = liveEventOf(event.data);
    if (live) ctx.handleEvent(live, speaker);
  };
  socket.onerror = (event) => ctx.console.error(`[Deepgram/${speaker}] WS error`, event);
  socket.onclose = (event) => closed(event.code);
  return {
    channel,
    isDone: () => done,
    every(ms: number, tick: () => void) {
      timers.push(ctx.setInterval(tick, ms));
    },
    onCleanup(fn: () => void) {
      cleanups.push(fn);
    },
    /**
     * Closes with a supervision code. A service that stopped reading may never finish the
     * closing handshake, so the restart does not wait for the close event.
     */
    closeWith(cause: CloseCause) {
      try {
        socket.close(cause.code, cause.reason);
      } catch {
        // Closing already.
      }
      closed(cause.code);
    },
  };
}

export interface MediaSupervision extends Common {
  speaker: Speaker;
  /** The channel's stream, whose audio tracks ending closes the socket. */
  stream: MediaStream | null;
  /** Resumed by the keep-alive when the platform suspended it. */
  context: Pick<AudioContext, "state" | "resume"> | null;
}

export function superviseMediaSocket(ctx: SupervisionContext, opened: OpenedSocket, o: MediaSupervision): MediaSocketSupervisor {
  const { speaker } = o;
  const { socket } = opened;
  const s = supervise(ctx, opened, speaker, `${speaker}-ws-closed-`);
  ctx.flow("deepgram.ws_open", {
    speaker,
    connectMs: Math.round(ctx.now() - o.startedAt),
    keyterms: speaker === "interviewer" ? o.keytermCount : 0,
    transport: opened.transport,
  });
  ctx.console.info(`[Deepgram/${speaker}] Connected via ${opened.transport}`);

  let lastChunkAt = ctx.now();
  let backlogged = false;
  let deadReadings = 0;
  let previousBuffered = 0;

  const send = (chunk: ArrayBuffer) => {
    lastChunkAt = ctx.now();
    if (socket.readyState !== WS_OPEN || backlogged) return;
    const buffered = socket.bufferedAmount;
    if (buffered > BACKLOG_LIMIT_BYTES) {
      backlogged = true;
      ctx.flow("deepgram.ws_audio_backlog", { speaker, bufferedBytes: buffered });
      ctx.console.warn(`[Deepgram/${speaker}] audio backlog ${Math.round(buffered / 1024)}KB. Reconnecting.`);
      s.closeWith(CLOSE_AUDIO_BACKLOG);
      return;
    }
    socket.send(chunk);
  };

  const tracks = o.stream?.getAudioTracks() ?? [];
  const onTrackEnded = () => {
    if (ctx.isStopping() || s.isDone()) return;
    ctx.flow("deepgram.track_ended", { speaker });
    ctx.console.warn(`[Deepgram/${speaker}] audio track ended. Reconnecting.`);
    s.closeWith(CLOSE_TRACK_ENDED);
  };
  for (const track of tracks) track.addEventListener("ended", onTrackEnded);
  s.onCleanup(() => {
    for (const track of tracks) track.removeEventListener("ended", onTrackEnded);
  });

  s.every(KEEPALIVE_INTERVAL_MS, () => {
    if (socket.readyState !== WS_OPEN || ctx.isStopping()) return;
    if (o.context?.state === "suspended") o.context.resume().catch(() => undefined);
    const gap = ctx.now() - lastChunkAt;
    if (gap > PCM_STALL_MS && ctx.isRecording()) {
      ctx.flow("deepgram.pcm_stalled", { speaker, sincePcm: gap });
      ctx.console.warn(`[Deepgram/${speaker}] no audio frames for ${Math.round(gap / 1000)}s. Reconnecting.`);
      s.closeWith(CLOSE_PCM_STALLED);
    } else if (gap > KEEPALIVE_GAP_MS) {
      socket.send(KEEPALIVE_TEXT);
    }
  });

  ctx.markMessage(speaker);

  s.every(WATCHDOG_INTERVAL_MS, () => {
    if (ctx.isStopping() || !ctx.isRecording() || socket.readyState !== WS_OPEN) return;
    const buffered = socket.bufferedAmount;
    deadReadings = buffered > DEAD_SOCKET_BYTES && buffered >= previousBuffered ? deadReadings + 1 : 0;
    previousBuffered = buffered;
    if (deadReadings >= DEAD_SOCKET_READINGS) {
      ctx.flow("deepgram.ws_dead_socket", { speaker, bufferedBytes: buffered });
      ctx.console.warn(`[Deepgram/${speaker}] audio not draining (${Math.round(buffered / 1024)}KB buffered). Forcing reconnect.`);
      s.closeWith(CLOSE_DEAD_SOCKET);
      return;
    }
    const idle = ctx.now() - ctx.lastMessageAt(speaker);
    if (idle >= IDLE_STALL_MS) {
      ctx.flow("deepgram.ws_stall_detected", { speaker, idleMs: idle });
      ctx.console.warn(`[Deepgram/${speaker}] silent stall (${Math.round(idle / 1000)}s no msg, socket idle). Forcing reconnect.`);
      s.closeWith(CLOSE_IDLE_STALL);
    }
  });

  return Object.assign(s.channel, { send });
}

/** Which host reader feeds a native socket: the loopback for the interviewer, the microphone for the user. */
export const NATIVE_PATHS = {
  interviewer: { closedPrefix: "native-loopback-closed-", path: "native_loopback", name: "Native loopback" },
  user: { closedPrefix: "native-mic-closed-", path: "native_microphone", name: "Native microphone" },
} as const;

/** A socket fed by one of the host's native readers: keep-alive and close handling only. */
export function superviseNativeSocket(
  ctx: SupervisionContext,
  opened: OpenedSocket,
  o: Common & { speaker?: Speaker },
): NativeSocketSupervisor {
  const speaker: Speaker = o.speaker ?? "interviewer";
  const native = NATIVE_PATHS[speaker];
  const { socket } = opened;
  const s = supervise(ctx, opened, speaker, native.closedPrefix);
  ctx.flow("deepgram.ws_open", {
    speaker,
    connectMs: Math.round(ctx.now() - o.startedAt),
    keyterms: speaker === "interviewer" ? o.keytermCount : 0,
    transport: opened.transport,
    path: native.path,
  });
  ctx.console.info(`[Deepgram/${speaker}] ${native.name} WS connected via ${opened.transport}`);
  ctx.markMessage(speaker);
  s.every(KEEPALIVE_INTERVAL_MS, () => {
    if (socket.readyState === WS_OPEN) socket.send(KEEPALIVE_TEXT);
  });
  const silence = createSilenceFill(ctx.now, (bytes) => socket.send(bytes));
  s.every(SILENCE_FILL_TICK_MS, () => {
    if (socket.readyState === WS_OPEN) silence.tick();
  });
  return Object.assign(s.channel, {
    forward(chunk: Uint8Array) {
      if (socket.readyState !== WS_OPEN) return false;
      silence.beforeAudio();
      socket.send(chunk);
      silence.sent();
      return true;
    },
    deviceEnded() {
      if (s.isDone() || ctx.isStopping()) return;
      ctx.flow("deepgram.track_ended", { speaker, path: native.path });
      ctx.console.warn(`[Deepgram/${speaker}] ${native.name} device ended. Reconnecting.`);
      s.closeWith(CLOSE_TRACK_ENDED);
    },
  });
}

/** A pause in the host's chunks this long is silence, not late or bunched events. */
export const SILENCE_LULL_MS = 500;
/** The part of a pause that is not filled: the service's audio clock stays this far behind. */
export const SILENCE_SLACK_MS = 120;
export const SILENCE_FILL_TICK_MS = 100;
/** The service ends an utterance after 800 ms of silence and marks its end after 1200 ms more. */
export const SILENCE_TAIL_MS = 2000;
/** 16-bit samples at 16 kHz. */
const BYTES_PER_MS = 32;
const CHUNK_MS = 40;

/**
 * The host sends no chunk while the computer plays silence, so the service's audio clock
 * would stop with the last word: the utterance would never end and its final never come.
 * A pause of at least half a second (late or bunched events under load are shorter) is
 * filled with silence, less the slack, up to the tail the service needs to end an
 * utterance; a longer pause gets only the keep-alive.
 */
export function createSilenceFill(now: () => number, send: (bytes: Uint8Array) => void) {
  let lastAudioAt = 0;
  let filledMs = 0;
  const fill = () => {
    if (lastAudioAt === 0) return;
    const pause = now() - lastAudioAt;
    if (pause < SILENCE_LULL_MS) return;
    const ms = Math.min(Math.floor((pause - SILENCE_SLACK_MS) / CHUNK_MS) * CHUNK_MS, SILENCE_TAIL_MS) - filledMs;
    if (ms < CHUNK_MS) return;
    send(new Uint8Array(ms * BYTES_PER_MS));
    filledMs += ms;
  };
  return {
    /** Before a chunk from the host: the lull it ends, filled. */
    beforeAudio: fill,
    sent() {
      lastAudioAt = now();
      filledMs = 0;
    },
    tick: fill,
  };
}
