// The React binding of live capture: which screen of the window owns capture, and when it
// runs (enabled and recording). Everything else lives in the plain modules it wires up.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { getHost, invoke, isHost, listen } from "../bridge/host";
import { PRODUCTION_SERVICE_ORIGIN, SERVICE_ORIGIN, SPEECH_MODEL, SPEECH_ORIGIN } from "../config";
import { liveFlow } from "../live/flowLog";
import { useInterviewStore } from "../live/interviewStore";
import { turnTracer } from "../live/turnTracer";
import { getCachedAccessToken } from "../workspace/apiClient";
import { getApiUrl } from "../workspace/apiUrl";
import { createCaptureController, type CaptureController, type CaptureOptions, type LiveChannels } from "./captureController";
import { openHostSpeechSocket } from "./hostSocket";
import { createKeytermCache, type ResumeKeyterms } from "./keyterms";
import type { Speaker } from "./liveEvents";
import { createLiveTranscribeSocket, type LiveWebSocket, type SocketDeps, type SocketOptions } from "./liveSocket";
import { browserMediaEnv, createMediaCapture, type MediaCapture } from "./mediaCapture";
import { createCaptureOwnership } from "./ownership";
import { createTranscriptAssembly } from "./transcriptAssembly";

export interface DeepgramOptions extends CaptureOptions {
  /** Takes capture over even when another screen of the window owns it. */
  exclusiveOwner?: boolean;
  /** The parsed resume's name, skills and projects, for the interviewer's key terms. */
  resume?: ResumeKeyterms | null;
  /** The input device chosen for the interviewer's side; empty for the system audio. */
  interviewerDeviceId?: string;
}

/** What a start reads as it is now, not as it was when the screen mounted. */
interface CaptureInputs {
  resume: ResumeKeyterms | null;
  interviewerDeviceId: string;
}

const store = () => useInterviewStore.getState();

function pageOrigin(): string | null {
  if (typeof location === "undefined") return null;
  return location.protocol === "http:" || location.protocol === "https:" ? location.origin : null;
}

const socketDeps: SocketDeps = {
  createWebSocket: (url, protocols) => new WebSocket(url, protocols) as unknown as LiveWebSocket,
  fetch: (input, init) => fetch(input, init),
  getApiUrl,
  getAccessToken: getCachedAccessToken,
  pageOrigin,
  serviceOrigin: SERVICE_ORIGIN || PRODUCTION_SERVICE_ORIGIN,
  speechOrigin: SPEECH_ORIGIN,
  speechModel: SPEECH_MODEL,
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The host sends the native readers' audio to the speech service itself. */
const hostSpeechSockets = () => getHost()?.capabilities?.speechSocket === true;

// Shared by every screen of the page: the worklet is loaded once per audio context, and the
// key terms are worked out once per resume, role and company.
let pageMedia: MediaCapture | null = null;
function media(): MediaCapture {
  pageMedia ??= createMediaCapture(
    browserMediaEnv({
      isDesktop: isHost,
      onMicrophoneError: () => store().setConnectionStatus({ microphone: "error" }),
      setWaveform: (data) => store().setWaveformData(data),
    }),
  );
  return pageMedia;
}
const keytermsFor = createKeytermCache();

function createPageController(options: DeepgramOptions): CaptureController & { setInputs(next: CaptureInputs): void } {
  let inputs: CaptureInputs = { resume: null, interviewerDeviceId: "" };
  const timers = {
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
    clearTimeout: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  const assembly = createTranscriptAssembly({
    ...timers,
    sink: store,
    now: Date.now,
    flow: liveFlow,
    trace: (event, extra) => turnTracer.record(event, extra),
    console,
  });
  const controller = createCaptureController(
    {
      ...timers,
      now: Date.now,
      setInterval: (fn, ms) => setInterval(fn, ms),
      clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
      isRecording: () => store().audio.isRecording,
      interviewerDeviceId: () => inputs.interviewerDeviceId,
      keyterms: () => keytermsFor(inputs.resume, store().config.jobRole, store().config.company),
      host: {
        isDesktop: () => getHost() != null,
        invoke: (cmd) => invoke(cmd),
        listen: (event, handler) => listen(event, handler),
      },
      media: media(),
      createContext: (sampleRate) => new AudioContext({ sampleRate }),
      deviceEvents: () => (typeof navigator === "undefined" ? null : (navigator.mediaDevices ?? null)),
      openSocket: (speaker, keyterms, socketOptions) => createLiveTranscribeSocket(socketDeps, speaker, keyterms, socketOptions),
      ...(hostSpeechSockets() && {
        openNativeSocket: (speaker: Speaker, keyterms: string[] | null, socketOptions: SocketOptions) =>
          openHostSpeechSocket(getHost()!, socketDeps, speaker, keyterms, socketOptions),
      }),
      assembly,
      flow: liveFlow,
      console,
    },
    options,
  );
  return Object.assign(controller, {
    setInputs(next: CaptureInputs) {
      inputs = next;
    },
  });
}

const ownership = createCaptureOwnership();

/**
 * Transcribes both sides of the call while this screen owns capture, is enabled and the
 * session records. One screen per window owns capture: the first enabled one, or one
 * that asks for it exclusively (the other one then stops). `channels` tells which sides
 * are being heard right now.
 */
export function useDeepgram(
  enabled = true,
  options: DeepgramOptions = {},
): { isRecording: boolean; channels: LiveChannels; settleSpeech: CaptureController["settleSpeech"] } {
  const exclusive = options.exclusiveOwner === true;
  const [id] = useState(() => Symbol("useDeepgram"));
  const [controller] = useState(() => createPageController(options));
  const [isOwner, setIsOwner] = useState(false);
  const recording = useInterviewStore((s) => s.audio.isRecording);
  const active = enabled && recording;
  const wasActive = useRef(false);

  useEffect(
    () => controller.setInputs({ resume: options.resume ?? null, interviewerDeviceId: options.interviewerDeviceId ?? "" }),
    [controller, options.resume, options.interviewerDeviceId],
  );

  useEffect(() => {
    const letGo = () => {
      controller.stop();
      wasActive.current = false;
      setIsOwner(false);
    };
    if (enabled && ownership.claim(id, exclusive, letGo)) setIsOwner(true);
    return () => {
      if (ownership.release(id)) letGo();
    };
  }, [enabled, exclusive, id, controller]);

  useEffect(() => {
    controller.setEnabled(enabled);
    if (!isOwner) return;
    if (active) void controller.start();
    else if (wasActive.current) controller.stop();
    wasActive.current = active;
  }, [controller, isOwner, active, enabled]);

  useEffect(() => {
    if (!isOwner || !enabled) return;
    return controller.superviseHealth();
  }, [controller, isOwner, enabled, active]);

  const channels = useSyncExternalStore(controller.subscribe, controller.channels, controller.channels);

  return { isRecording: isOwner && active, channels, settleSpeech: controller.settleSpeech };
}
