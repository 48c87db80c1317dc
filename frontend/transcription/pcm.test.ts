import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { downsampleTo16k } from "./pcm";

const workletSource = readFileSync(new URL("../../assets/audio/pcm-worklet.js", import.meta.url), "utf8");

interface Processor {
  process(inputs: Float32Array[][]): boolean;
}

/** The worklet file evaluated as the audio rendering scope would, at the given context rate. */
function loadWorklet(rate: number) {
  const posted: { buffer: ArrayBuffer; transfer: unknown[] }[] = [];
  let registered: { name: string; ctor: new () => Processor } | null = null;
  class AudioWorkletProcessor {
    port = { postMessage: (buffer: ArrayBuffer, transfer: unknown[]) => posted.push({ buffer, transfer }) };
  }
  const register = (name: string, ctor: new () => Processor) => (registered = { name, ctor });
  new Function("AudioWorkletProcessor", "registerProcessor", "sampleRate", workletSource)(AudioWorkletProcessor, register, rate);
  const { name, ctor } = registered!;
  const processor = new ctor();
  /** Feeds the signal in 128-frame render quanta, as the audio thread does. */
  const feed = (signal: Float32Array) => {
    let alive = true;
    for (let i = 0; i < signal.length; i += 128) alive = processor.process([[signal.subarray(i, i + 128)]]) && alive;
    expect(alive).toBe(true);
  };
  const chunks = () => posted.map((p) => new Int16Array(p.buffer));
  return { name, processor, posted, feed, chunks };
}

const ramp = (n: number, scale = 1) => Float32Array.from({ length: n }, (_, i) => scale * Math.sin(i / 7));

describe("pcm-worklet", () => {
  it.each([
    // rate, source frames per chunk, seconds fed, chunks expected
    [48000, 1920, 1, 25],
    [44100, 1764, 1, 25],
    [16000, 640, 0.5, 12],
  ])("at %i Hz posts 640-sample chunks taken from %i source frames", (rate, perChunk, seconds, count) => {
    const w = loadWorklet(rate);
    expect(w.name).toBe("pcm-worklet");
    const signal = ramp(Math.floor(rate * seconds));
    w.feed(signal);
    expect(w.posted).toHaveLength(count);
    for (const p of w.posted) {
      expect(p.buffer.byteLength).toBe(1280);
      expect(p.transfer).toEqual([p.buffer]);
    }
    // Each chunk is the same conversion the fallback producer makes of those frames.
    w.chunks().forEach((chunk, k) => {
      expect(chunk).toEqual(downsampleTo16k(signal.subarray(k * perChunk, (k + 1) * perChunk), rate));
    });
  });

  it("keeps frames that do not fill a chunk for the next quantum", () => {
    const w = loadWorklet(48000);
    w.feed(new Float32Array(1792));
    expect(w.posted).toHaveLength(0);
    w.feed(new Float32Array(128));
    expect(w.posted).toHaveLength(1);
  });

  it("clamps beyond full scale and scales each sign to its own limit", () => {
    const w = loadWorklet(16000);
    const signal = new Float32Array(640);
    signal.set([-1, 1, -3, 3, 0.5, -0.5, 0]);
    w.feed(signal);
    expect(Array.from(w.chunks()[0].subarray(0, 7))).toEqual([-32768, 32767, -32768, 32767, 16383, -16384, 0]);
  });

  it("stays alive without input or without channel 0 and posts nothing", () => {
    const w = loadWorklet(48000);
    expect(w.processor.process([])).toBe(true);
    expect(w.processor.process([[]])).toBe(true);
    expect(w.posted).toHaveLength(0);
  });
});

describe("downsampleTo16k", () => {
  it.each([
    [1024, 48000, 341],
    [1024, 44100, 372],
    [160, 16000, 160],
    [0, 48000, 0],
  ])("%i samples at %i Hz give %i", (n, rate, m) => {
    expect(downsampleTo16k(ramp(n), rate)).toHaveLength(m);
  });

  it("at 16 kHz only clamps and scales", () => {
    const out = downsampleTo16k(Float32Array.from([0, 0.25, -0.25, 1, -1, 2, -2, NaN]), 16000);
    expect(Array.from(out)).toEqual([0, 8191, -8192, 32767, -32768, 32767, -32768, 0]);
  });

  it("interpolates between neighbours and truncates toward zero", () => {
    // 32 kHz: every output sample lands on an even input sample.
    expect(Array.from(downsampleTo16k(Float32Array.from([0.5, 0.9, -0.5, 0.1]), 32000))).toEqual([16383, -16384]);
    // 24 kHz: the second output lies halfway between inputs 1 and 2.
    expect(Array.from(downsampleTo16k(Float32Array.from([0, 0.2, 0.4]), 24000))).toEqual([0, 9830]);
  });

  it("gives nothing for a rate no context has", () => {
    expect(downsampleTo16k(ramp(100), 0)).toHaveLength(0);
    expect(downsampleTo16k(ramp(100), Number.NaN)).toHaveLength(0);
  });
});
