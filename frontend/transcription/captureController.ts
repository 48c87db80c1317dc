// Starts, supervises and restarts both capture channels of one live screen. Every source
// is tried in a fixed order with fallbacks (in the host, its own readers first: the
// microphone and the loopback cost a fraction of the page's capture and arrive sooner), a start gives up cleanly when a stop overtakes
// it, and any dead channel leads to a full restart after a growing delay.

import { Abandoned, ChannelFailed, createChannels, type MediaChannel, type NativeChannel } from "./captureChannels";
import { superviseHealth } from "./captureHealth";
import type { HostOpenedSocket } from "./hostSocket";
import type { LiveEvent, Speaker } from "./liveEvents";
import type { OpenedSocket, SocketOptions } from "./liveSocket";
import { closeContext, stopStream, CONTEXT_SAMPLE_RATE, type MediaCapture } from "./mediaCapture";
import type { SupervisedSocket, SupervisionContext } from "./supervision";
import type { TranscriptAssembly } from "./transcriptAssembly";

export { DEVICE_CHANGE_SETTLE_MS, HEALTH_CHECK_MS } from "./captureHealth";
export { LOOPBACK_HOLD_BYTES } from "./captureChannels";

export const STOP_SETTLE_MS = 200;
export const START_AFTER_STOP_MS = 240;
export const RESTART_CEILING_MS = 5000;

/** 400, 1200, 2400, 4000, then 5000 ms for every later attempt. */
export function restartDelayMs(attempt: number): number {
  return Math.min(RESTART_CEILING_MS, 400 + 600 * attempt + 200 * attempt * attempt);
}

export interface CaptureOptions {
  lowLatency?: boolean;
  rawCandidateMic?: boolean;
}

/** The host's commands and events, as far as capture uses them. */
export interface CaptureHost {
  isDesktop(): boolean;
  invoke(cmd: string): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

export interface ControllerDeps {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  isRecording(): boolean;
  interviewerDeviceId(): string;
  /** The interviewer's key terms for the current session configuration. */
  keyterms(): string[];
  host: CaptureHost;
  media: MediaCapture;
  createContext(sampleRate: number): AudioContext;
  /** Where device changes are announced, when the platform has it. */
  deviceEvents(): EventTarget | null;
  openSocket(speaker: Speaker, keyterms: string[] | null, options: SocketOptions): Promise<OpenedSocket>;
  /**
   * A socket the host keeps, for a native reader's audio, which then never passes through
   * the page. Absent (an older host) or null (the host would not reach the address): the
   * page's own socket and the reader's events serve instead.
   */
  openNativeSocket?(speaker: Speaker, keyterms: string[] | null, options: SocketOptions): Promise<HostOpenedSocket | null>;
  assembly: TranscriptAssembly;
  flow(phase: string, fields?: Record<string, unknown>): void;
  console: Pick<Console, "log" | "info" | "warn" | "error">;
}

/** Which sides of the call are being heard, for the live screen. */
export interface LiveChannels {
  mic: boolean;
  interviewer: boolean;
}

export function createCaptureController(deps: ControllerDeps, options: CaptureOptions = {}) {
  const { media, host, assembly } = deps;
  const socketOptions: SocketOptions = { lowLatency: options.lowLatency === true };

  let enabled = false;
  let user: MediaChannel | null = null;
  let interviewer: MediaChannel | null = null;
  let native: NativeChannel | null = null;
  /** The user's channel when the host's own microphone reader feeds it (instead of `user`). */
  let nativeMic: NativeChannel | null = null;
  let stopWaveform: (() => void) | null = null;
  let stopping = false;
  let stoppingTimer: unknown = null;
  /** The running start attempt, so a stale one never clears a newer one's mark. */
  let starting: object | null = null;
  /** The last attempt until it has ended, also after a stop overtook it: the next one waits for it. */
  let lastAttempt: Promise<void> = Promise.resolve();
  let generation = 0;
  let restartTimer: unknown = null;
  let attempts = 0;

  const isLive = (channel: { socket: SupervisedSocket | null } | null) => channel?.socket?.isOpen() === true;

  let channels: LiveChannels = { mic: false, interviewer: false };
  const listeners = new Set<() => void>();
  function publish(): void {
    const next = { mic: isLive(user) || isLive(nativeMic), interviewer: isLive(interviewer) || isLive(native) };
    if (next.mic === channels.mic && next.interviewer === channels.interviewer) return;
    channels = next;
    for (const listener of listeners) listener();
  }

  const supervision: SupervisionContext = {
    now: deps.now,
    setInterval: deps.setInterval,
    clearInterval: deps.clearInterval,
    isStopping: () => stopping,
    isRecording: deps.isRecording,
    lastMessageAt: assembly.lastMessageAt,
    markMessage: assembly.markMessage,
    handleEvent: (event: LiveEvent, speaker: Speaker) => assembly.handle(event, speaker),
    onClosed(channel, reason) {
      for (const slot of [user, interviewer, native, nativeMic]) if (slot?.socket === channel) slot.socket = null;
      publish();
      if (!stopping) scheduleRestart(reason);
    },
    flow: deps.flow,
    console: deps.console,
  };

  const { endMediaChannel, endNativeChannel, buildMediaChannel, startNativeLoopback, startNativeMicrophone, checkMicPermission } =
    createChannels(deps, supervision, socketOptions);

  function start(): Promise<void> {
    if (starting !== null || user || nativeMic) return Promise.resolve();
    const attempt = {};
    starting = attempt;
    // A stop clears the mark but cannot end an attempt that is still waiting for a device or
    // the host; running beside it would open a second set of sockets.
    const started = generation;
    const run = lastAttempt.then(() => attemptStart(attempt, started));
    lastAttempt = run.catch(() => undefined);
    return run;
  }

  async function attemptStart(attempt: object, started: number): Promise<void> {
    if (stopping) await new Promise((resolve) => deps.setTimeout(() => resolve(undefined), START_AFTER_STOP_MS));
    if (generation !== started) {
      if (starting === attempt) starting = null;
      return;
    }
    const startedAt = deps.now();
    const isDesktop = host.isDesktop();
    const savedDevice = deps.interviewerDeviceId();
    deps.flow("deepgram.capture_start", {
      isDesktop,
      shouldCaptureMic: true,
      desktopOutputOnly: false,
      ...(savedDevice ? { interviewerDeviceId: savedDevice } : {}),
    });

    const abandoned = () => stopping || generation !== started;
    const giveUp = () => {
      if (starting === attempt) starting = null;
    };
    /** After each acquisition: a stop or a newer attempt makes this one release it and end. */
    const check = (release: () => void) => {
      if (!abandoned()) return;
      release();
      throw new Abandoned();
    };

    /** The interviewer's media channel from a stream, when there is one. */
    const keepInterviewer = async (stream: MediaStream | null) => {
      if (!stream) return;
      check(() => stopStream(stream));
      let channel: MediaChannel | null;
      try {
        channel = await buildMediaChannel(stream, "interviewer");
      } catch (error) {
        stopStream(stream);
        throw error;
      }
      check(() => endMediaChannel(channel));
      if (channel) interviewer = channel;
      else stopStream(stream);
    };

    /** The native loopback channel; whether it started. */
    const keepNative = async () => {
      const loopback = await startNativeLoopback();
      check(() => endNativeChannel(loopback));
      native = loopback;
      return loopback !== null;
    };

    /** The page's own microphone capture: outside the host, or when the host's reader failed. */
    const keepPageMicrophone = async () => {
      if (isDesktop) await checkMicPermission();
      const micStream = await media.openMicrophone(options.rawCandidateMic === true);
      if (micStream) {
        check(() => stopStream(micStream));
        let context: AudioContext | null = null;
        try {
          context = deps.createContext(CONTEXT_SAMPLE_RATE);
          if (context.state === "suspended") await context.resume();
        } catch (error) {
          deps.console.error("[Deepgram/user] audio context failed:", error);
          stopStream(micStream);
          void closeContext(context);
          throw new ChannelFailed(String(error));
        }
        const micContext = context;
        check(() => {
          stopStream(micStream);
          void closeContext(micContext);
        });
        const waveform = media.startWaveform(micContext, micStream);
        stopWaveform = waveform;
        const dropMic = () => {
          waveform();
          if (stopWaveform === waveform) stopWaveform = null;
          stopStream(micStream);
          void closeContext(micContext);
        };
        let channel: MediaChannel | null;
        try {
          channel = await buildMediaChannel(micStream, "user", micContext);
        } catch (error) {
          dropMic();
          throw error;
        }
        check(() => {
          endMediaChannel(channel);
          dropMic();
        });
        if (channel) user = channel;
        else dropMic();
      }
    };

    /** The host's microphone reader; whether it started. */
    const keepNativeMicrophone = async () => {
      const channel = await startNativeMicrophone();
      check(() => endNativeChannel(channel));
      nativeMic = channel;
      return channel !== null;
    };

    try {
      if (!isDesktop || !(await keepNativeMicrophone())) await keepPageMicrophone();

      if (isDesktop && savedDevice) {
        const device = await media.openInterviewerDevice(savedDevice);
        if (device) {
          await keepInterviewer(device);
        } else {
          deps.console.warn("[Deepgram] Selected interviewer device unavailable. Falling back to native WASAPI.");
          if (!(await keepNative())) {
            deps.console.warn("[Deepgram] Native loopback failed. Requesting desktop display audio fallback.");
            await keepInterviewer(await media.requestDisplayAudio());
          }
        }
      } else if (isDesktop) {
        if (!(await keepNative())) {
          deps.console.warn("[Deepgram] Native WASAPI failed, trying MediaStream fallback");
          let stream = await media.openInterviewerDevice("");
          if (!stream) {
            deps.console.warn("[Deepgram] No loopback device found. Requesting desktop display audio fallback.");
            check(() => {});
            stream = await media.requestDisplayAudio();
            if (!stream) deps.console.warn("[Deepgram] No interviewer audio stream available");
          }
          await keepInterviewer(stream);
        }
      } else {
        await keepInterviewer(await media.openInterviewerDevice(savedDevice));
      }
    } catch (error) {
      if (error instanceof Abandoned) return giveUp();
      // A socket or context failure ends this attempt's channel building; what is live stays,
      // and an unexpected failure must not leave the attempt marked as running.
      if (!(error instanceof ChannelFailed)) deps.console.error("[Deepgram] capture start failed:", error);
      if (abandoned()) return giveUp();
    }

    giveUp();
    const mic = isLive(user) || isLive(nativeMic);
    const interviewerPipeline = isLive(interviewer);
    const nativeLoopback = isLive(native);
    const anyLive = mic || interviewerPipeline || nativeLoopback;
    if (anyLive) {
      attempts = 0;
    } else if (!stopping && deps.isRecording()) {
      deps.console.warn("[Deepgram] (re)start produced no live audio channels — scheduling retry");
      deps.flow("deepgram.restart_no_channels");
      scheduleRestart("start-no-live-channels");
    }
    deps.flow("deepgram.capture_ready", { totalMs: Math.round(deps.now() - startedAt), mic, interviewerPipeline, nativeLoopback, anyLive });
    publish();
  }

  function stop(): void {
    deps.flow("deepgram.capture_stop");
    generation++;
    stopping = true;
    starting = null;
    if (restartTimer !== null) deps.clearTimeout(restartTimer);
    restartTimer = null;
    stopWaveform?.();
    stopWaveform = null;
    void closeContext(user?.graph.context);
    endMediaChannel(user);
    endMediaChannel(interviewer);
    endNativeChannel(native);
    endNativeChannel(nativeMic);
    user = interviewer = null;
    native = nativeMic = null;
    assembly.reset();
    publish();
    if (stoppingTimer !== null) deps.clearTimeout(stoppingTimer);
    stoppingTimer = deps.setTimeout(() => {
      stoppingTimer = null;
      stopping = false;
    }, STOP_SETTLE_MS);
  }

  function scheduleRestart(reason: string): void {
    if (stopping || restartTimer !== null) return;
    const n = attempts;
    const delayMs = restartDelayMs(n);
    deps.flow("deepgram.reconnect_scheduled", { reason, attempt: n + 1, delayMs });
    deps.console.warn(`[Deepgram] Scheduling reconnect in ${delayMs}ms (reason: ${reason}, attempt ${n + 1})`);
    restartTimer = deps.setTimeout(() => {
      restartTimer = null;
      attempts++;
      if (enabled && deps.isRecording()) {
        stop();
        void start();
      }
    }, delayMs);
  }

  /** Device changes, ended tracks and a periodic check while this screen owns capture. */
  const watchHealth = (): (() => void) =>
    superviseHealth(deps, {
      mediaChannels: () => [user, interviewer].filter((c): c is MediaChannel => c !== null),
      stopping: () => stopping,
      starting: () => starting !== null,
      micLive: () => isLive(user) || isLive(nativeMic),
      interviewerLive: () => isLive(interviewer) || isLive(native),
      scheduleRestart,
    });

  return {
    start,
    stop,
    scheduleRestart,
    superviseHealth: watchHealth,
    setEnabled(on: boolean) {
      enabled = on;
    },
    /** The same object until a side starts or stops being heard. */
    channels: (): LiveChannels => channels,
    /**
     * Ends the speaker's utterance in progress by asking the service for its final at once;
     * resolves once that final arrived or after `waitMs`. Null, at once, when no words are
     * pending or no socket could be asked.
     */
    settleSpeech(speaker: Speaker, waitMs: number): Promise<"final" | "timeout"> | null {
      if (!assembly.hasPendingSpeech(speaker)) return null;
      const slots = speaker === "interviewer" ? [interviewer, native] : [user, nativeMic];
      if (!slots.some((slot) => slot?.socket?.finalize() === true)) return null;
      let timer: unknown = null;
      return Promise.race([
        assembly.nextFinal(speaker).then(() => "final" as const),
        new Promise<"timeout">((resolve) => (timer = deps.setTimeout(() => resolve("timeout"), waitMs))),
      ]).finally(() => deps.clearTimeout(timer));
    },
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** What is running, for screens and tests. */
    status() {
      return {
        starting: starting !== null,
        stopping,
        restartPending: restartTimer !== null,
        attempts,
        mic: isLive(user) || isLive(nativeMic),
        nativeMic: isLive(nativeMic),
        interviewerPipeline: isLive(interviewer),
        nativeLoopback: isLive(native),
      };
    },
  };
}

export type CaptureController = ReturnType<typeof createCaptureController>;
