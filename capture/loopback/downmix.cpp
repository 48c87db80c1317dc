#include "loopback/downmix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace movra::capture {
namespace {

// Device buffers carry no alignment promise, so samples are read with memcpy.
template <class Sample>
Sample load(const std::byte* at) {
  Sample value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <class Sample, class ToFloat>
void downmix_frames(const std::byte* data, std::size_t frames, unsigned channels, std::vector<float>& mono,
                    ToFloat to_float) {
  const auto divisor = static_cast<float>(channels);
  mono.reserve(mono.size() + frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0F;
    for (unsigned c = 0; c < channels; ++c) {
      sum += to_float(load<Sample>(data + (f * channels + c) * sizeof(Sample)));
    }
    mono.push_back(sum / divisor);
  }
}

}  // namespace

void downmix_append(std::span<const std::byte> interleaved, std::size_t frames, const SampleFormat& format,
                    std::vector<float>& mono) {
  const SampleKind kind = format.kind();
  if (kind == SampleKind::unsupported) return;
  frames = std::min<std::size_t>(frames, interleaved.size() / format.bytes_per_frame());
  if (kind == SampleKind::float32) {
    // A float stream can carry any bit pattern; NaN or an infinity is no sound, and would
    // otherwise spread to the other channels and, through the resampler, to its neighbours.
    downmix_frames<float>(interleaved.data(), frames, format.channels, mono,
                          [](float s) { return std::isfinite(s) ? s : 0.0F; });
  } else {
    downmix_frames<std::int16_t>(interleaved.data(), frames, format.channels, mono,
                                 [](std::int16_t s) { return static_cast<float>(s) * 3.0517578125e-05F; });
  }
}

}  // namespace movra::capture
