// One capture channel at a time: the page's media graph with its socket, the host's own
// loopback and microphone readers with theirs, and ending each. What a start attempt
// builds its channels from; which channels run is the controller's.

import type { ControllerDeps } from "./captureController";
import {
  decodeLoopbackPayload,
  loopbackChunkForSocket,
  LOOPBACK_AUDIO_EVENT,
  MICROPHONE_AUDIO_EVENT,
  MICROPHONE_ERROR_EVENT,
} from "./loopbackAudio";
import type { Speaker } from "./liveEvents";
import type { SocketOptions } from "./liveSocket";
import { releaseGraph, stopStream, type CaptureGraph } from "./mediaCapture";
import {
  superviseMediaSocket,
  superviseNativeSocket,
  type MediaSocketSupervisor,
  type NativeSocketSupervisor,
  type SupervisionContext,
} from "./supervision";

/** About 5 s of the host's 16 kHz PCM, held while the interviewer's socket opens. */
export const LOOPBACK_HOLD_BYTES = 160 * 1024;

export interface MediaChannel {
  speaker: Speaker;
  stream: MediaStream;
  graph: CaptureGraph;
  /** Emptied when its socket closes; the rest stays until the channel is ended. */
  socket: MediaSocketSupervisor | null;
}

export interface NativeChannel {
  socket: NativeSocketSupervisor | null;
  unlisten: () => void;
  /** The host command that ends its reader. */
  stopCommand: string;
}

const granted = (answer: unknown) => (answer as { state?: unknown } | null)?.state;

/** Thrown when a channel's socket or audio context fails: the attempt tries no more channels. */
export class ChannelFailed extends Error {}
/** Thrown when a stop or a newer attempt overtook this one, after it released what it held. */
export class Abandoned extends Error {}

export function createChannels(deps: ControllerDeps, supervision: SupervisionContext, socketOptions: SocketOptions) {
  const { media, host } = deps;

  function endMediaChannel(channel: MediaChannel | null): void {
    if (!channel) return;
    channel.socket?.end();
    channel.socket = null;
    void releaseGraph(channel.graph);
    stopStream(channel.stream);
  }

  function endNativeChannel(channel: NativeChannel | null): void {
    if (!channel) return;
    channel.socket?.end();
    channel.socket = null;
    try {
      channel.unlisten();
    } catch {
      // The host forgot the listener already.
    }
    host.invoke(channel.stopCommand).catch(() => undefined);
  }

  /** A socket for the speaker, then the graph feeding it. Null when the stream has no audio. */
  async function buildMediaChannel(stream: MediaStream, speaker: Speaker, context?: AudioContext): Promise<MediaChannel | null> {
    let input;
    try {
      input = await media.openGraph(stream, speaker, context);
    } catch (error) {
      deps.console.error(`[Deepgram/${speaker}] audio context failed:`, error);
      throw new ChannelFailed(String(error));
    }
    if (!input) return null;
    let socket: MediaSocketSupervisor | null = null;
    try {
      const keyterms = speaker === "interviewer" ? deps.keyterms() : [];
      const openedAt = deps.now();
      const opened = await deps.openSocket(speaker, speaker === "interviewer" ? keyterms : null, socketOptions);
      opened.socket.binaryType = "arraybuffer";
      const supervisor = superviseMediaSocket(supervision, opened, {
        speaker,
        startedAt: openedAt,
        keytermCount: keyterms.length,
        stream,
        context: input.context,
      });
      socket = supervisor;
      const graph = await media.completeGraph(input, (chunk) => supervisor.send(chunk));
      return { speaker, stream, graph, socket: supervisor };
    } catch (error) {
      deps.console.error(`[Deepgram/${speaker}] could not start:`, error);
      socket?.end();
      await releaseGraph(input);
      throw new ChannelFailed(String(error));
    }
  }

  async function startNativeLoopback(): Promise<NativeChannel | null> {
    let socket: NativeSocketSupervisor | null = null;
    let unlisten: (() => void) | null = null;
    // The host reads from the moment capture starts, while the socket may take seconds to
    // open on a busy machine: what the interviewer says meanwhile waits for it (the newest
    // few seconds of it) instead of being lost.
    const held: Uint8Array[] = [];
    let heldBytes = 0;
    try {
      unlisten = await host.listen(LOOPBACK_AUDIO_EVENT, (payload) => {
        const chunk = loopbackChunkForSocket(payload);
        if (!chunk) return;
        if (socket) {
          if (socket.isOpen()) socket.forward(chunk);
          return;
        }
        held.push(chunk);
        heldBytes += chunk.byteLength;
        while (heldBytes > LOOPBACK_HOLD_BYTES) heldBytes -= held.shift()!.byteLength;
      });
      await host.invoke("start_system_audio_capture");
      deps.console.info("[Deepgram/interviewer] WASAPI loopback capture started");
      const keyterms = deps.keyterms();
      const openedAt = deps.now();
      const viaHost = (await deps.openNativeSocket?.("interviewer", keyterms, socketOptions)) ?? null;
      const opened = viaHost ?? (await deps.openSocket("interviewer", keyterms, socketOptions));
      opened.socket.binaryType = "arraybuffer";
      const supervisor = superviseNativeSocket(supervision, opened, { startedAt: openedAt, keytermCount: keyterms.length });
      socket = supervisor;
      if (viaHost) {
        // The host held the same seconds and sends them first; its events stop with the feed.
        held.length = 0;
        unlisten();
        unlisten = () => undefined;
        await viaHost.feed("loopback");
      } else {
        for (const chunk of held.splice(0)) supervisor.forward(chunk);
      }
      return { socket: supervisor, unlisten, stopCommand: "stop_system_audio_capture" };
    } catch (error) {
      deps.console.warn("[Deepgram/interviewer] Native loopback failed:", error);
      socket?.end();
      unlisten?.();
      host.invoke("stop_system_audio_capture").catch(() => undefined);
      return null;
    }
  }

  /**
   * The user's channel fed by the host's microphone reader. Null when the reader cannot
   * start (no input device, a host without one), so that the page's own capture takes
   * over; a socket that cannot open fails the channel as it does for the page's capture.
   */
  async function startNativeMicrophone(): Promise<NativeChannel | null> {
    let supervisor: NativeSocketSupervisor | null = null;
    let failedEarly = false;
    const unlistens: (() => void)[] = [];
    const unlisten = () => {
      for (const fn of unlistens.splice(0)) {
        try {
          fn();
        } catch {
          // The host forgot the listener already.
        }
      }
    };
    const release = () => {
      supervisor?.end();
      unlisten();
      host.invoke("stop_microphone_capture").catch(() => undefined);
    };
    try {
      // Listening first: a failure right after the start must not go unseen.
      unlistens.push(
        await host.listen(MICROPHONE_ERROR_EVENT, (payload) => {
          deps.console.warn("[Deepgram/user] Native microphone failed:", payload);
          if (supervisor) supervisor.deviceEnded();
          else failedEarly = true;
        }),
      );
      await host.invoke("start_microphone_capture");
      if (failedEarly) throw new Error("the microphone failed right after it started");
    } catch (error) {
      deps.console.warn("[Deepgram/user] Native microphone unavailable, using the page's capture:", error);
      release();
      return null;
    }
    try {
      const openedAt = deps.now();
      const viaHost = (await deps.openNativeSocket?.("user", null, socketOptions)) ?? null;
      const opened = viaHost ?? (await deps.openSocket("user", null, socketOptions));
      opened.socket.binaryType = "arraybuffer";
      const socket = superviseNativeSocket(supervision, opened, { speaker: "user", startedAt: openedAt, keytermCount: 0 });
      supervisor = socket;
      if (viaHost) {
        await viaHost.feed("microphone");
      } else {
        unlistens.push(
          await host.listen(MICROPHONE_AUDIO_EVENT, (payload) => {
            if (!socket.isOpen()) return;
            const chunk = decodeLoopbackPayload(payload);
            if (chunk) socket.forward(chunk);
          }),
        );
      }
      if (failedEarly) socket.deviceEnded();
      return { socket, unlisten, stopCommand: "stop_microphone_capture" };
    } catch (error) {
      deps.console.error("[Deepgram/user] could not start:", error);
      release();
      throw new ChannelFailed(String(error));
    }
  }

  async function checkMicPermission(): Promise<void> {
    try {
      if (granted(await host.invoke("check_microphone_permission")) === "granted") return;
      deps.console.log("[Deepgram] Native mic not granted, requesting via AVCaptureDevice...");
      const state = granted(await host.invoke("request_microphone_permission"));
      deps.console.log(`[Deepgram] Native mic request result: ${String(state)}`);
      if (state !== "granted") deps.console.warn("[Deepgram] Native mic permission not granted, getUserMedia will likely fail");
    } catch (error) {
      deps.console.warn("[Deepgram] Native mic pre-check unavailable:", error);
    }
  }

  return { endMediaChannel, endNativeChannel, buildMediaChannel, startNativeLoopback, startNativeMicrophone, checkMicPermission };
}
