// Messages of the transcription sockets, reduced to the few events the transcript needs.
// The proxy relays the speech service's messages unchanged and adds its own errors.

import type { Speaker } from "../live/transcript";

export type { Speaker } from "../live/transcript";
export const SPEAKERS: readonly Speaker[] = ["user", "interviewer"];

export type LiveEvent =
  | { kind: "proxy_error"; message: string }
  | { kind: "utterance_end"; lastWordEnd: number }
  | { kind: "speech_started"; timestamp: number }
  | { kind: "final"; text: string; confidence: number }
  | { kind: "interim"; text: string }
  | { kind: "ignore" };

const IGNORE: LiveEvent = { kind: "ignore" };
export const DEFAULT_FINAL_CONFIDENCE = 0.9;

const utf8 = new TextDecoder("utf-8");

/** The JSON value of one message's data; throws on malformed JSON. */
export function parseWsJsonData(data: unknown): unknown {
  if (typeof data === "string") return JSON.parse(data);
  if (data instanceof ArrayBuffer) return JSON.parse(utf8.decode(data));
  if (ArrayBuffer.isView(data)) return JSON.parse(utf8.decode(new Uint8Array(data.buffer, data.byteOffset, data.byteLength)));
  return JSON.parse(String(data));
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const numberOr = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

function firstAlternative(message: Record<string, unknown>): Record<string, unknown> | null {
  const channel = message.channel;
  if (!isRecord(channel) || !Array.isArray(channel.alternatives)) return null;
  const first: unknown = channel.alternatives[0];
  return isRecord(first) ? first : null;
}

/** One parsed message as a live event; anything unexpected is `ignore`. Never throws. */
export function parseDeepgramLiveMessage(value: unknown): LiveEvent {
  if (!isRecord(value)) return IGNORE;
  switch (value.type) {
    case "Error":
      return typeof value.message === "string" ? { kind: "proxy_error", message: value.message } : IGNORE;
    case "UtteranceEnd":
      return { kind: "utterance_end", lastWordEnd: numberOr(value.last_word_end, 0) };
    case "SpeechStarted":
      return { kind: "speech_started", timestamp: numberOr(value.timestamp, 0) };
    case "Results": {
      const alternative = firstAlternative(value);
      if (!alternative || typeof alternative.transcript !== "string") return IGNORE;
      const text = alternative.transcript.trim();
      if (text === "") return IGNORE;
      if (value.is_final === true) return { kind: "final", text, confidence: numberOr(alternative.confidence, DEFAULT_FINAL_CONFIDENCE) };
      return { kind: "interim", text };
    }
    default:
      return IGNORE;
  }
}

/** One message's data as an event; null when it is not JSON (it then does not count as a message). */
export function liveEventOf(data: unknown): LiveEvent | null {
  let value: unknown;
  try {
    value = parseWsJsonData(data);
  } catch {
    return null;
  }
  return parseDeepgramLiveMessage(value);
}
