// Runs on the audio rendering thread: turns the 128-frame render quanta of channel 0 into
// 40 ms chunks of 16 kHz little-endian int16 PCM and posts each chunk's buffer to the main
// thread by transfer, so the main thread only forwards finished audio.

const TARGET_SAMPLE_RATE = 16000;
const CHUNK_MS = 40;

class PcmWorkletProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    // `sampleRate` is the rendering scope's: whatever rate the context really runs at.
    this.sourceRate = sampleRate;
    this.sourceChunk = Math.round((sampleRate * CHUNK_MS) / 1000);
    this.targetChunk = Math.round((TARGET_SAMPLE_RATE * CHUNK_MS) / 1000);
    this.ratio = sampleRate / TARGET_SAMPLE_RATE;
    // Allocated once: two source chunks always hold what one quantum leaves over.
    this.buffer = new Float32Array(this.sourceChunk * 2);
    this.buffered = 0;
  }

  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (!channel) return true;
    let offset = 0;
    while (offset < channel.length) {
      const take = Math.min(channel.length - offset, this.buffer.length - this.buffered);
      this.buffer.set(channel.subarray(offset, offset + take), this.buffered);
      this.buffered += take;
      offset += take;
      while (this.buffered >= this.sourceChunk) {
        this.postChunk();
        this.buffer.copyWithin(0, this.sourceChunk, this.buffered);
        this.buffered -= this.sourceChunk;
      }
    }
    return true;
  }

  // Linear interpolation from the start of the chunk, clamped to [-1, 1]; no filtering.
  postChunk() {
    const x = this.buffer;
    const last = this.sourceChunk - 1;
    const out = new Int16Array(this.targetChunk);
    for (let i = 0; i < out.length; i++) {
      const p = i * this.ratio;
      const lo = Math.floor(p);
      const hi = Math.min(lo + 1, last);
      let s = x[lo] + (x[hi] - x[lo]) * (p - lo);
      s = s < -1 ? -1 : s > 1 ? 1 : s;
      // The typed array truncates toward zero.
      out[i] = s < 0 ? s * 32768 : s * 32767;
    }
    this.port.postMessage(out.buffer, [out.buffer]);
  }
}

registerProcessor("pcm-worklet", PcmWorkletProcessor);
