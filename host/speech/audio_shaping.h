#pragma once
// What happens to the host's 16 kHz int16 chunks on their way to a speech socket: the
// loopback's soft clipper, the newest few seconds held until a socket takes them, and the
// silence that fills the pauses in which the system sends no chunks at all.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace movra::speech {

// Quiet speech comes out about three times louder; loud speech is rounded off, not cut.
inline constexpr double kSoftClipDrive = 3.0;

std::int16_t soft_clip_sample(std::int16_t sample);
// Little-endian int16 samples in place; a trailing odd byte is left alone.
void soft_clip_pcm16(std::span<std::uint8_t> bytes);

// A pause in the chunks this long is silence, not late or bunched chunks.
inline constexpr std::int64_t kSilenceLullMs = 500;
// The part of a pause that is not filled: the service's audio clock stays this far behind.
inline constexpr std::int64_t kSilenceSlackMs = 120;
inline constexpr std::int64_t kSilenceTickMs = 100;
// The service ends an utterance after 800 ms of silence and marks its end 1200 ms later.
inline constexpr std::int64_t kSilenceTailMs = 2000;
inline constexpr std::size_t kPcmBytesPerMs = 32;

// Without chunks during silence, the service's audio clock would stop with the last word:
// the utterance would never end and its final never come. A pause of at least the lull is
// filled, less the slack, in whole 40 ms chunks up to the tail; a longer pause gets nothing.
class SilenceFill {
 public:
  // Bytes of silence to send at `now_ms` (before a chunk, or at a tick); 0 for none.
  std::size_t due(std::int64_t now_ms);
  // A chunk went out at `now_ms`.
  void sent(std::int64_t now_ms);
  // Whether a tick may still have silence to send: audio has been seen and the tail is not full.
  bool pending() const { return last_audio_ms_.has_value() && filled_ms_ < kSilenceTailMs; }

 private:
  std::optional<std::int64_t> last_audio_ms_;
  std::int64_t filled_ms_ = 0;
};

// About 5 s of audio: what the interviewer says while the socket opens waits for it.
inline constexpr std::size_t kHoldBytes = 160 * 1024;

// The newest chunks up to a byte bound, oldest dropped first.
class AudioHold {
 public:
  explicit AudioHold(std::size_t max_bytes = kHoldBytes) : max_bytes_(max_bytes) {}
  void push(std::vector<std::uint8_t> chunk);
  std::vector<std::vector<std::uint8_t>> take();
  void clear();
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::deque<std::vector<std::uint8_t>> chunks_;
};

}  // namespace movra::speech
