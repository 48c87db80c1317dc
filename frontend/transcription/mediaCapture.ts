// The media streams a page can get for the two speakers, and the audio graph that turns
// one into 16 kHz PCM chunks: the worklet on the audio thread where the platform has it, a
// script processor on the main thread otherwise.

import { chooseInterviewerDevice, describeInputDevices } from "./interviewerDevice";
import { downsampleTo16k } from "./pcm";
import type { Speaker } from "./liveEvents";

export const WORKLET_URL = "/audio/pcm-worklet.js";
export const WORKLET_NAME = "pcm-worklet";
export const CONTEXT_SAMPLE_RATE = 48000;
/** Linear, without limiting: the producer's clamp at full scale is the only ceiling. */
export const INTERVIEWER_GAIN = 3;
const FALLBACK_BLOCK_FRAMES = 1024;
const WAVEFORM_FFT_SIZE = 256;

export type ChunkSink = (chunk: ArrayBuffer) => void;

declare global {
  interface Window {
    /** A stream of the other side of the call that other parts of the page may hold too. */
    __MOVRA_SCREEN_STREAM__?: MediaStream | null;
  }
}

/** What the capture code needs from the page; tests give fakes. */
export interface MediaEnv {
  mediaDevices(): MediaDevices | undefined;
  createContext(sampleRate: number): AudioContext;
  /** Whether the platform offers AudioWorkletNode at all. */
  hasWorkletNode(): boolean;
  makeStream(tracks: MediaStreamTrack[]): MediaStream;
  isDesktop(): boolean;
  sharedStream: { get(): MediaStream | null | undefined; set(stream: MediaStream): void };
  /** The microphone could not be opened (the store shows it). */
  onMicrophoneError(): void;
  setWaveform(data: number[]): void;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
  console: Pick<Console, "log" | "info" | "warn" | "error">;
}

/** First half of a capture graph: the context, its source and, for the interviewer, the gain. */
export interface GraphInput {
  context: AudioContext;
  /** True when this graph made the context and so closes it. */
  ownsContext: boolean;
  source: MediaStreamAudioSourceNode;
  gain: GainNode | null;
}

export interface CaptureGraph extends GraphInput {
  producer: AudioNode;
}

function liveAudioTracks(stream: MediaStream): MediaStreamTrack[] {
  return stream.getAudioTracks().filter((t) => t.readyState === "live");
}

function stopTracks(stream: MediaStream): void {
  for (const track of stream.getTracks()) {
    try {
      track.stop();
    } catch {
      // Already ended.
    }
  }
}

export function stopStream(stream: MediaStream | null | undefined): void {
  if (stream) stopTracks(stream);
}

export async function closeContext(context: AudioContext | null | undefined): Promise<void> {
  if (!context || context.state === "closed") return;
  try {
    await context.close();
  } catch {
    // Closing twice or while the platform tears it down.
  }
}

export function createMediaCapture(env: MediaEnv) {
  let workletCapable: boolean | null = null;
  const loadedContexts = new WeakSet<BaseAudioContext>();

  /** Copies of the stream's live audio tracks, or the tracks themselves when copying fails. */
  function cloneLiveAudio(stream: MediaStream): MediaStream {
    const tracks = liveAudioTracks(stream);
    try {
      return env.makeStream(tracks.map((t) => t.clone()));
    } catch {
      return env.makeStream(tracks);
    }
  }

  async function loadWorklet(context: AudioContext): Promise<boolean> {
    if (workletCapable === null) workletCapable = env.hasWorkletNode() && typeof context.audioWorklet?.addModule === "function";
    if (!workletCapable) return false;
    if (loadedContexts.has(context)) return true;
    try {
      await context.audioWorklet.addModule(WORKLET_URL);
      loadedContexts.add(context);
      return true;
    } catch (error) {
      // Not remembered: the next context tries again.
      env.console.warn("[Deepgram] AudioWorklet load failed, falling back to ScriptProcessor", error);
      return false;
    }
  }

  return {
    /** Context, source and gain; null when the stream has no audio track. */
    async openGraph(stream: MediaStream, speaker: Speaker, context?: AudioContext): Promise<GraphInput | null> {
      if (stream.getAudioTracks().length === 0) return null;
      const ownsContext = !context;
      const ctx = context ?? env.createContext(CONTEXT_SAMPLE_RATE);
      try {
        if (ctx.state === "suspended") await ctx.resume();
        const source = ctx.createMediaStreamSource(stream);
        let gain: GainNode | null = null;
        if (speaker === "interviewer") {
          gain = ctx.createGain();
          gain.gain.value = INTERVIEWER_GAIN;
          source.connect(gain);
        }
        return { context: ctx, ownsContext, source, gain };
      } catch (error) {
        if (ownsContext) await closeContext(ctx);
        throw error;
      }
    },

    /** Adds the producer, fed into `sink`, and lets the context's clock pull the graph. */
    async completeGraph(input: GraphInput, sink: ChunkSink): Promise<CaptureGraph> {
      const { context } = input;
      let producer: AudioNode;
      if (await loadWorklet(context)) {
        const node = new AudioWorkletNode(context, WORKLET_NAME, {
          numberOfInputs: 1,
          numberOfOutputs: 1,
          outputChannelCount: [1],
        });
        node.port.onmessage = (event: MessageEvent) => {
          if (event.data instanceof ArrayBuffer) sink(event.data);
        };
        producer = node;
      } else {
        const rate = context.sampleRate;
        const node = context.createScriptProcessor(FALLBACK_BLOCK_FRAMES, 1, 1);
        node.onaudioprocess = (event: AudioProcessingEvent) => {
          sink(downsampleTo16k(event.inputBuffer.getChannelData(0), rate).buffer as ArrayBuffer);
        };
        producer = node;
      }
      (input.gain ?? input.source).connect(producer);
      // The producer writes silence: connected only so that the audio clock pulls it.
      producer.connect(context.destination);
      return { ...input, producer };
    },

    /** Opens the microphone, without the voice processing when `raw`; null when refused. */
    async openMicrophone(raw: boolean): Promise<MediaStream | null> {
      const devices = env.mediaDevices();
      try {
        if (!devices?.getUserMedia) throw new Error("getUserMedia is not available");
        return await devices.getUserMedia({
          audio: {
            echoCancellation: !raw,
            noiseSuppression: !raw,
            autoGainControl: !raw,
            channelCount: { ideal: 1 },
            sampleRate: { ideal: CONTEXT_SAMPLE_RATE },
          },
        });
      } catch (error) {
        env.console.warn("[Deepgram] Mic access denied:", error);
        env.onMicrophoneError();
        return null;
      }
    },

    /** Copies of the shared interviewer stream's live audio, or null without one. */
    reuseSharedStream(): MediaStream | null {
      const shared = env.sharedStream.get();
      if (!shared || liveAudioTracks(shared).length === 0) return null;
      return cloneLiveAudio(shared);
    },

    /** The saved interviewer device or a detected loopback input; the stream is shared. */
    async openInterviewerDevice(savedId: string): Promise<MediaStream | null> {
      const reused = this.reuseSharedStream();
      if (reused) return reused;
      if (!env.isDesktop()) return null;
      try {
        const devices = env.mediaDevices();
        if (!devices) throw new Error("media devices are not available");
        const inputs = (await devices.enumerateDevices()).filter((d) => d.kind === "audioinput");
        env.console.info("[Deepgram] Audio input devices:", describeInputDevices(inputs));
        const choice = chooseInterviewerDevice(inputs, savedId);
        const open = async (deviceId: string) => {
          const stream = await devices.getUserMedia({ audio: { deviceId: { exact: deviceId } } });
          env.sharedStream.set(stream);
          return stream;
        };
        switch (choice.kind) {
          case "saved-is-microphone":
            env.console.warn(
              "[Deepgram] Saved interviewer device looks like a microphone. Skipping it to avoid labeling your own mic as interviewer.",
            );
            return null;
          case "saved":
            env.console.info("[Deepgram] Using saved interviewer device:", choice.device.label);
            return await open(choice.device.deviceId);
          case "detected":
          case "none":
            if (choice.savedMissing) env.console.warn("[Deepgram] Saved interviewer device not found, trying auto-detect…");
            if (choice.kind === "detected") {
              env.console.info("[Deepgram] Found loopback device:", choice.device.label);
              return await open(choice.device.deviceId);
            }
            env.console.warn(
              '[Deepgram] No system audio device found for interviewer capture. Go to Settings → Audio and select the correct device, or enable "Stereo Mix" in Windows Sound Settings → Recording Devices.',
            );
            return null;
        }
      } catch (error) {
        env.console.warn("[Deepgram] Could not acquire interviewer audio:", error);
        return null;
      }
    },

    /** The audio of a shared screen, where the webview offers screen sharing; null otherwise. */
    async requestDisplayAudio(): Promise<MediaStream | null> {
      const devices = env.mediaDevices();
      if (typeof devices?.getDisplayMedia !== "function") return null;
      try {
        const stream = await devices.getDisplayMedia({
          video: true,
          audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: { ideal: 1 } },
        });
        if (liveAudioTracks(stream).length === 0) {
          // The user shared a screen without its audio.
          stopTracks(stream);
          return null;
        }
        env.sharedStream.set(stream);
        return cloneLiveAudio(stream);
      } catch (error) {
        env.console.warn("[Deepgram] Desktop display audio fallback was not granted:", error);
        return null;
      }
    },

    /** The microphone's spectrum into the store on every second display frame; returns the stop. */
    startWaveform(context: AudioContext, stream: MediaStream): () => void {
      const analyser = context.createAnalyser();
      analyser.fftSize = WAVEFORM_FFT_SIZE;
      const source = context.createMediaStreamSource(stream);
      source.connect(analyser);
      const bins = new Uint8Array(analyser.frequencyBinCount);
      let frame = 0;
      let handle = 0;
      let running = true;
      const loop = () => {
        if (!running) return;
        frame++;
        if (frame % 2 === 0) {
          analyser.getByteFrequencyData(bins);
          env.setWaveform(Array.from(bins));
        }
        handle = env.requestFrame(loop);
      };
      handle = env.requestFrame(loop);
      return () => {
        running = false;
        env.cancelFrame(handle);
        try {
          source.disconnect();
        } catch {
          // Its context is already closed.
        }
      };
    },
  };
}

export type MediaCapture = ReturnType<typeof createMediaCapture>;

/** Tears a graph down; the context is closed only when the graph made it. */
export async function releaseGraph(graph: GraphInput & { producer?: AudioNode | null }): Promise<void> {
  for (const node of [graph.producer, graph.gain, graph.source]) {
    try {
      node?.disconnect();
    } catch {
      // Not connected, or its context is closed.
    }
  }
  // A chunk already queued on the main thread must not reach a closed socket's sender.
  const producer = graph.producer as Partial<AudioWorkletNode & ScriptProcessorNode> | null | undefined;
  if (producer?.port) producer.port.onmessage = null;
  if (producer && "onaudioprocess" in producer) producer.onaudioprocess = null;
  if (graph.ownsContext) await closeContext(graph.context);
}

/** The page's own media: the default wiring of the capture code. */
export function browserMediaEnv(hooks: Pick<MediaEnv, "isDesktop" | "onMicrophoneError" | "setWaveform">): MediaEnv {
  return {
    ...hooks,
    mediaDevices: () => (typeof navigator === "undefined" ? undefined : navigator.mediaDevices),
    createContext: (sampleRate) => new AudioContext({ sampleRate }),
    hasWorkletNode: () => typeof AudioWorkletNode !== "undefined",
    makeStream: (tracks) => new MediaStream(tracks),
    sharedStream: {
      get: () => window.__MOVRA_SCREEN_STREAM__,
      set: (stream) => {
        window.__MOVRA_SCREEN_STREAM__ = stream;
      },
    },
    requestFrame: (callback) => requestAnimationFrame(callback),
    cancelFrame: (handle) => cancelAnimationFrame(handle),
    console,
  };
}
