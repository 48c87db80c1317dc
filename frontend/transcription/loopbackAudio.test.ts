import { describe, expect, it } from "vitest";
import { decodeLoopbackPayload, loopbackChunkForSocket, softClipPcm16, softClipSample } from "./loopbackAudio";

/** Little-endian int16 bytes of the given samples. */
function pcm(...samples: number[]): Uint8Array {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  samples.forEach((s, i) => view.setInt16(i * 2, s, true));
  return bytes;
}

function samplesOf(bytes: Uint8Array): number[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return Array.from({ length: bytes.length >> 1 }, (_, i) => view.getInt16(i * 2, true));
}

function base64(bytes: Uint8Array): string {
  return Buffer.from(bytes).toString("base64");
}

describe("decodeLoopbackPayload", () => {
  const chunk = pcm(0, 1, -1, 16384, -32768, 32767);

  it.each([
    ["byte array", chunk],
    ["array of numbers", Array.from(chunk)],
    ["Base64 text", base64(chunk)],
  ])("a %s gives the chunk's bytes", (_name, payload) => {
    expect(decodeLoopbackPayload(payload)).toEqual(chunk);
  });

  it("copies a byte array, so clipping for one listener leaves the payload alone for the next", () => {
    const payload = pcm(1000);
    softClipPcm16(decodeLoopbackPayload(payload)!);
    expect(samplesOf(payload)).toEqual([1000]);
  });

  it.each([
    ["number", 12],
    ["null", null],
    ["object", { data: [1, 2] }],
    ["array with a value above a byte", [1, 256]],
    ["array with a negative value", [-1, 0]],
    ["array with a fraction", [1.5, 0]],
    ["array with text", ["1", 2]],
    ["text that is not Base64", "not*base64!"],
  ])("a %s is dropped", (_name, payload) => {
    expect(decodeLoopbackPayload(payload)).toBeNull();
  });

  it("an empty chunk stays empty", () => {
    expect(decodeLoopbackPayload("")).toEqual(new Uint8Array(0));
    expect(decodeLoopbackPayload([])).toEqual(new Uint8Array(0));
  });
});

describe("soft clipping", () => {
  it.each([
    [0, 0],
    [1, 3],
    [-1, -3],
    [1000, 2992],
    [16384, 29659],
    [-16384, -29659],
    [32767, 32605],
    [-32768, -32605],
  ])("%s becomes %s", (input, output) => {
    expect(softClipSample(input)).toBe(output);
    expect(samplesOf(softClipPcm16(pcm(input)))).toEqual([output]);
  });

  it("clips every sample of a chunk in place and leaves a trailing odd byte alone", () => {
    const bytes = new Uint8Array([...pcm(16384, -16384), 0x7f]);
    expect(softClipPcm16(bytes)).toBe(bytes);
    expect(samplesOf(bytes.subarray(0, 4))).toEqual([29659, -29659]);
    expect(bytes[4]).toBe(0x7f);
  });

  it("works on a chunk that is a view into a larger buffer", () => {
    const backing = new Uint8Array([9, ...pcm(16384), 9]);
    softClipPcm16(backing.subarray(1, 3));
    expect([backing[0], backing[3]]).toEqual([9, 9]);
    expect(samplesOf(backing.slice(1, 3))).toEqual([29659]);
  });

  it("a Base64 chunk from the host comes out clipped", () => {
    expect(samplesOf(loopbackChunkForSocket(base64(pcm(16384, 32767)))!)).toEqual([29659, 32605]);
    expect(loopbackChunkForSocket(42)).toBeNull();
  });
});
