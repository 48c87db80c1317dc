#include "loopback/resampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace movra::capture {

std::int16_t float_to_pcm16(double v) {
  if (std::isnan(v)) return 0;  // converting NaN to an integer is undefined
  v = std::clamp(v, -1.0, 1.0);
  v *= v < 0.0 ? 32768.0 : 32767.0;
  return static_cast<std::int16_t>(std::trunc(std::clamp(v, -32768.0, 32767.0)));
}

std::vector<std::uint8_t> resample_to_16k_pcm(std::span<const float> chunk, std::uint32_t rate) {
  std::vector<std::uint8_t> out;
  const std::size_t n = chunk.size();
  if (n == 0 || rate == 0) return out;
  const double ratio = static_cast<double>(rate) / static_cast<double>(kOutputRate);
  const double wanted = std::floor(static_cast<double>(n) / ratio);
  const auto largest = static_cast<double>(std::numeric_limits<std::size_t>::max()) / 2;
  const auto m = static_cast<std::size_t>(std::clamp(wanted, 0.0, largest));
  out.reserve(m * 2);
  for (std::size_t j = 0; j < m; ++j) {
    const double p = static_cast<double>(j) * ratio;
    const auto lo = std::min(static_cast<std::size_t>(p), n - 1);
    const std::size_t hi = std::min(lo + 1, n - 1);
    const double x_lo = chunk[lo];
    const double v = x_lo + (static_cast<double>(chunk[hi]) - x_lo) * (p - static_cast<double>(lo));
    const auto s = static_cast<std::uint16_t>(float_to_pcm16(v));
    out.push_back(static_cast<std::uint8_t>(s & 0xFF));
    out.push_back(static_cast<std::uint8_t>(s >> 8));
  }
  return out;
}

}  // namespace movra::capture
