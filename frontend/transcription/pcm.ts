// 16 kHz mono int16 PCM, the format both transcription sockets take. The audio worklet
// ("/audio/pcm-worklet.js") does the same conversion on the audio thread in 40 ms chunks;
// this copy serves the main-thread fallback producer, one script-processor block at a time.

export const TARGET_SAMPLE_RATE = 16000;

function toInt16(sample: number): number {
  const s = sample < -1 ? -1 : sample > 1 ? 1 : sample;
  // Int16Array stores by truncating toward zero; NaN becomes 0.
  return s < 0 ? s * 32768 : s * 32767;
}

/**
 * One block of float samples at `sourceRate` as 16 kHz int16 samples, by linear
 * interpolation from the block's first sample. Each block stands alone: the fraction lost
 * by rounding the output length is not carried to the next one.
 */
export function downsampleTo16k(samples: Float32Array, sourceRate: number): Int16Array {
  if (sourceRate === TARGET_SAMPLE_RATE) {
    const out = new Int16Array(samples.length);
    for (let i = 0; i < samples.length; i++) out[i] = toInt16(samples[i]);
    return out;
  }
  // A context never reports such a rate; nothing sensible can be made of it.
  if (!(sourceRate > 0) || !Number.isFinite(sourceRate)) return new Int16Array(0);
  const ratio = sourceRate / TARGET_SAMPLE_RATE;
  const n = samples.length;
  const out = new Int16Array(n === 0 ? 0 : Math.round(n / ratio));
  for (let i = 0; i < out.length; i++) {
    const p = i * ratio;
    const lo = Math.min(Math.floor(p), n - 1);
    const hi = Math.min(lo + 1, n - 1);
    out[i] = toInt16(samples[lo] + (samples[hi] - samples[lo]) * (p - lo));
  }
  return out;
}
