// What the sound server hands the loopback reader: a sample format it reports and packets
// of samples in it (float samples can be any bit pattern, NaN and infinities included).
// They are down-mixed, cut into 40 ms chunks and resampled to 16 kHz PCM.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "check.h"
#include "loopback/chunker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace movra::capture;
  FuzzedDataProvider in(data, size);
  SampleFormat format;
  format.format_tag = in.PickValueInArray(
      {kFormatTagPcm, kFormatTagIeeeFloat, kFormatTagExtensible, in.ConsumeIntegral<std::uint16_t>()});
  // The ranges a sound server can report (PulseAudio: 32 channels, 384 kHz at most).
  format.channels = in.ConsumeIntegralInRange<std::uint16_t>(0, 32);
  format.sample_rate = in.ConsumeIntegralInRange<std::uint32_t>(0, 384000);
  format.bits_per_sample = in.PickValueInArray<std::uint16_t>({16, 32, 24, 8, in.ConsumeIntegral<std::uint16_t>()});
  if (format.kind() == SampleKind::unsupported) return 0;

  LoopbackChunker chunker(format);
  std::size_t chunks = 0;
  while (in.remaining_bytes() > 0) {
    const std::size_t frames = in.ConsumeIntegralInRange<std::size_t>(0, 4096);
    const bool silent = in.ConsumeBool();
    std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 16384));
    // The frame count may promise more than the data holds.
    chunker.append(Packet{std::as_bytes(std::span(bytes)), frames, silent});
    chunker.emit_chunks([&](std::span<const std::uint8_t> pcm) {
      ++chunks;
      FUZZ_CHECK(pcm.size() % 2 == 0);
      FUZZ_CHECK(pcm.size() <= 2 * 640);  // at most 40 ms at 16 kHz
    });
    FUZZ_CHECK(chunker.pending_frames() < format.chunk_frames());
  }
  return 0;
}
