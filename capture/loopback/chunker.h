#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loopback/downmix.h"
#include "loopback/resampler.h"
#include "loopback/sample_format.h"

namespace movra::capture {

// One batch of frames as the device hands it over.
struct Packet {
  std::span<const std::byte> data;  // empty when the device gave no data pointer
  std::size_t frames = 0;
  bool silent = false;  // the device says nothing is playing
};

// Device packets in, 40 ms chunks of 16 kHz PCM out. Silent packets add nothing,
// not even zeros, so a quiet system sends no events at all.
class LoopbackChunker {
 public:
  explicit LoopbackChunker(SampleFormat format) : format_(format) {}

  void append(const Packet& packet) {
    if (packet.silent || packet.data.empty()) return;
    downmix_append(packet.data, packet.frames, format_, pending_);
  }

  // Calls emit(std::span<const std::uint8_t>) for every whole chunk pending; the
  // remainder waits for the next packets.
  template <class Emit>
  void emit_chunks(Emit&& emit) {
    const std::size_t chunk = format_.chunk_frames();
    if (chunk == 0) return;
    while (pending_.size() >= chunk) {
      const auto pcm = resample_to_16k_pcm(std::span(pending_).first(chunk), format_.sample_rate);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(chunk));
      emit(std::span<const std::uint8_t>(pcm));
    }
  }

  std::size_t pending_frames() const { return pending_.size(); }

 private:
  SampleFormat format_;
  std::vector<float> pending_;  // mono at the device rate, not yet sent
};

}  // namespace movra::capture
