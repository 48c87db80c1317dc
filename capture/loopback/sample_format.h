// The capture device's native sample format, described the way both backends can
// fill it in: WASAPI copies its mix format fields, PulseAudio maps its sample spec.
#pragma once

#include <cstdint>
#include <string>

namespace movra::capture {

inline constexpr std::uint16_t kFormatTagPcm = 1;
inline constexpr std::uint16_t kFormatTagIeeeFloat = 3;
inline constexpr std::uint16_t kFormatTagExtensible = 0xFFFE;

enum class SampleKind { float32, int16, unsupported };

struct SampleFormat {
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  // An extensible format's real encoding (the tag its sub-format GUID stands for:
  // kFormatTagPcm or kFormatTagIeeeFloat); 0 when the device did not say.
  std::uint16_t sub_format = 0;

  // Float when the tag says IEEE float, or extensible with 32 bits per sample. A
  // sub-format that says integer wins over the bit count: 32-bit integers read as
  // floats would be noise.
  bool is_float() const {
    if (format_tag == kFormatTagIeeeFloat) return true;
    if (format_tag != kFormatTagExtensible) return false;
    return sub_format == kFormatTagIeeeFloat || (sub_format == 0 && bits_per_sample == 32);
  }

  // Anything that is neither float nor 16-bit integer would be misread as 16-bit
  // samples and come out as noise, and a rate below 25 Hz gives an empty 40 ms
  // chunk; both are refused instead of producing garbage.
  SampleKind kind() const {
    if (channels == 0 || sample_rate < 25) return SampleKind::unsupported;
    if (is_float()) return bits_per_sample == 32 ? SampleKind::float32 : SampleKind::unsupported;
    if (bits_per_sample == 16) return SampleKind::int16;
    return SampleKind::unsupported;
  }

  std::uint32_t bytes_per_frame() const { return static_cast<std::uint32_t>(channels) * (is_float() ? 4U : 2U); }

  // 40 ms of frames at the device rate (1920 at 48000 Hz, 1764 at 44100 Hz).
  std::uint32_t chunk_frames() const { return sample_rate / 25; }
};

// "48000Hz 2ch 32bit float=true": the format part of the backend's info log line.
std::string describe(const SampleFormat& format);

}  // namespace movra::capture
