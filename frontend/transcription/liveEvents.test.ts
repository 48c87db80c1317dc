import { describe, expect, it } from "vitest";
import { liveEventOf, parseDeepgramLiveMessage, parseWsJsonData } from "./liveEvents";

const results = (transcript: unknown, extra: Record<string, unknown> = {}, alternative: Record<string, unknown> = {}) => ({
  type: "Results",
  channel: { alternatives: [{ transcript, ...alternative }] },
  ...extra,
});

describe("parseWsJsonData", () => {
  const bytes = new TextEncoder().encode('{"type":"Metadata","é":1}');
  it.each([
    ["text", '{"type":"Metadata","é":1}'],
    ["an array buffer", bytes.slice().buffer],
    ["a typed view (only its own bytes)", new Uint8Array([32, 32, ...bytes, 0xff]).subarray(2, 2 + bytes.length)],
    ["a data view", new DataView(bytes.slice().buffer)],
  ])("reads %s as UTF-8 JSON", (_name, data) => {
    expect(parseWsJsonData(data)).toEqual({ type: "Metadata", é: 1 });
  });

  it("converts anything else to text first", () => {
    expect(parseWsJsonData(42)).toBe(42);
    expect(parseWsJsonData({ toString: () => "[1]" })).toEqual([1]);
  });

  it.each([["{oops"], [new TextEncoder().encode("{").buffer], [undefined]])("throws on malformed JSON (%#)", (data) => {
    expect(() => parseWsJsonData(data)).toThrow();
    expect(liveEventOf(data)).toBeNull();
  });
});

describe("parseDeepgramLiveMessage", () => {
  it.each([
    [
      "a final with spaces and no confidence",
      results("  hello there ", { is_final: true }),
      { kind: "final", text: "hello there", confidence: 0.9 },
    ],
    [
      "a final with its confidence",
      results("hi", { is_final: true }, { confidence: 0.42 }),
      { kind: "final", text: "hi", confidence: 0.42 },
    ],
    ["a final with an empty transcript", results("   ", { is_final: true }), { kind: "ignore" }],
    ["an interim", results("how do", { is_final: false }), { kind: "interim", text: "how do" }],
    ["a result without is_final", results("how"), { kind: "interim", text: "how" }],
    ["is_final given as text", results("how", { is_final: "true" }), { kind: "interim", text: "how" }],
    ["a transcript that is not text", results(12, { is_final: true }), { kind: "ignore" }],
    ["a result without alternatives", { type: "Results", channel: {} }, { kind: "ignore" }],
    ["a result without a channel", { type: "Results", is_final: true }, { kind: "ignore" }],
    ["UtteranceEnd", { type: "UtteranceEnd", last_word_end: 3.2 }, { kind: "utterance_end", lastWordEnd: 3.2 }],
    ["UtteranceEnd without last_word_end", { type: "UtteranceEnd" }, { kind: "utterance_end", lastWordEnd: 0 }],
    ["SpeechStarted", { type: "SpeechStarted", timestamp: 1.5 }, { kind: "speech_started", timestamp: 1.5 }],
    ["SpeechStarted with a negative start", { type: "SpeechStarted", timestamp: -0.07 }, { kind: "speech_started", timestamp: -0.07 }],
    ["SpeechStarted without timestamp", { type: "SpeechStarted", timestamp: "x" }, { kind: "speech_started", timestamp: 0 }],
    ["the proxy's error", { type: "Error", message: "recogniser down" }, { kind: "proxy_error", message: "recogniser down" }],
    ["an error without message", { type: "Error" }, { kind: "ignore" }],
    ["Metadata", { type: "Metadata", request_id: "x" }, { kind: "ignore" }],
    ["an unknown type", { type: "Whatever" }, { kind: "ignore" }],
    ["null", null, { kind: "ignore" }],
    ["an array", [results("x", { is_final: true })], { kind: "ignore" }],
    ["text", "Results", { kind: "ignore" }],
  ])("%s", (_name, value, event) => {
    expect(parseDeepgramLiveMessage(value)).toEqual(event);
  });
});
