// The host's native audio chunks: 16 kHz little-endian int16 mono PCM that the host sends
// as "loopback-audio" (the interviewer) and "microphone-audio" (the user) events. The payload form depends on the host's event
// serialisation, so all three forms it may take are accepted.

export const LOOPBACK_AUDIO_EVENT = "loopback-audio";
/** The host's own microphone reader: the same chunks, without the soft clipper. */
export const MICROPHONE_AUDIO_EVENT = "microphone-audio";
/** The host's microphone failed after it had started (its device went away). */
export const MICROPHONE_ERROR_EVENT = "microphone-audio-error";

/** Fixed drive of the soft clipper: quiet speech comes out about three times louder. */
const SOFT_CLIP_DRIVE = 3;
const INT16_MAX = 32767;
const INT16_MIN = -32768;

function isByteValue(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= 255;
}

function decodeBase64(text: string): Uint8Array | null {
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * The chunk's bytes as a fresh array the caller may change, or null for a payload that
 * is not one of the three forms. An array holding anything other than byte values is
 * refused rather than wrapped into bytes, which would turn it into noise.
 */
export function decodeLoopbackPayload(payload: unknown): Uint8Array | null {
  // Copied: the same payload object reaches every listener of the event in this page.
  if (payload instanceof Uint8Array) return new Uint8Array(payload);
  if (Array.isArray(payload)) return payload.every(isByteValue) ? Uint8Array.from(payload) : null;
  if (typeof payload === "string") return decodeBase64(payload);
  return null;
}

/** One sample through the clipper. */
export function softClipSample(sample: number): number {
  const shaped = Math.round(INT16_MAX * Math.tanh((SOFT_CLIP_DRIVE * sample) / INT16_MAX));
  return Math.min(INT16_MAX, Math.max(INT16_MIN, shaped));
}

/** Soft-clips little-endian int16 samples in place; a trailing odd byte is left alone. */
export function softClipPcm16(bytes: Uint8Array): Uint8Array {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let i = 0; i + 1 < bytes.length; i += 2) {
    view.setInt16(i, softClipSample(view.getInt16(i, true)), true);
  }
  return bytes;
}

/** What goes to the transcription socket for one event, or null when it is dropped. */
export function loopbackChunkForSocket(payload: unknown): Uint8Array | null {
  const bytes = decodeLoopbackPayload(payload);
  return bytes ? softClipPcm16(bytes) : null;
}
