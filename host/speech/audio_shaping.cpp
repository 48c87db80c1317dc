#include "speech/audio_shaping.h"

#include <algorithm>
#include <cmath>

namespace movra::speech {
namespace {
constexpr double kInt16Max = 32767.0;
constexpr std::int64_t kChunkMs = 40;
}  // namespace

std::int16_t soft_clip_sample(std::int16_t sample) {
  // Halves round up, as the page's Math.round did, so both paths give the same samples.
  const double shaped = std::floor(kInt16Max * std::tanh(kSoftClipDrive * sample / kInt16Max) + 0.5);
  return static_cast<std::int16_t>(std::clamp(shaped, -32768.0, kInt16Max));
}

void soft_clip_pcm16(std::span<std::uint8_t> bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
    const auto shaped = static_cast<std::uint16_t>(soft_clip_sample(sample));
    bytes[i] = static_cast<std::uint8_t>(shaped & 0xff);
    bytes[i + 1] = static_cast<std::uint8_t>(shaped >> 8);
  }
}

std::size_t SilenceFill::due(std::int64_t now_ms) {
  if (!last_audio_ms_) return 0;
  const std::int64_t pause = now_ms - *last_audio_ms_;
  if (pause < kSilenceLullMs) return 0;
  const std::int64_t ms = std::min((pause - kSilenceSlackMs) / kChunkMs * kChunkMs, kSilenceTailMs) - filled_ms_;
  if (ms < kChunkMs) return 0;
  filled_ms_ += ms;
  return static_cast<std::size_t>(ms) * kPcmBytesPerMs;
}

void SilenceFill::sent(std::int64_t now_ms) {
  last_audio_ms_ = now_ms;
  filled_ms_ = 0;
}

void AudioHold::push(std::vector<std::uint8_t> chunk) {
  bytes_ += chunk.size();
  chunks_.push_back(std::move(chunk));
  while (bytes_ > max_bytes_ && !chunks_.empty()) {
    bytes_ -= chunks_.front().size();
    chunks_.pop_front();
  }
}

std::vector<std::vector<std::uint8_t>> AudioHold::take() {
  std::vector<std::vector<std::uint8_t>> out(std::make_move_iterator(chunks_.begin()),
                                             std::make_move_iterator(chunks_.end()));
  clear();
  return out;
}

void AudioHold::clear() {
  chunks_.clear();
  bytes_ = 0;
}

}  // namespace movra::speech
