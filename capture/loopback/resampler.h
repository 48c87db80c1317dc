#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace movra::capture {

inline constexpr std::uint32_t kOutputRate = 16000;

// Linear interpolation of one chunk from `rate` to 16 kHz, written as little-endian
// signed 16-bit bytes. Each chunk starts again at position 0 with no carried state:
// a chunk is exactly 40 ms, so for the usual device rates the output grid of one
// chunk continues where the previous one ended. No anti-alias filter: speech-to-text
// does not need one and it keeps the capture thread's cost negligible.
std::vector<std::uint8_t> resample_to_16k_pcm(std::span<const float> chunk, std::uint32_t rate);

// One sample in [-1, 1] to 16-bit: -1.0 -> -32768, +1.0 -> 32767, beyond is clamped.
std::int16_t float_to_pcm16(double v);

}  // namespace movra::capture
