// The pure audio path: format rules, down-mix, 16 kHz resampling and chunking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "loopback/chunker.h"
#include "loopback/downmix.h"
#include "loopback/payload.h"
#include "loopback/resampler.h"
#include "loopback/sample_format.h"

namespace movra::capture {
namespace {

constexpr SampleFormat kFloatStereo48k{kFormatTagIeeeFloat, 2, 48000, 32};
constexpr SampleFormat kInt16Stereo48k{kFormatTagPcm, 2, 48000, 16};

template <class T>
std::span<const std::byte> as_bytes_of(const std::vector<T>& v) {
  return std::as_bytes(std::span(v));
}

std::vector<std::int16_t> samples_of(std::span<const std::uint8_t> pcm) {
  std::vector<std::int16_t> out(pcm.size() / 2);
  std::memcpy(out.data(), pcm.data(), out.size() * 2);
  return out;
}

// --- Sample format -----------------------------------------------------------

struct FormatCase {
  SampleFormat format;
  SampleKind kind;
};

class SampleFormatKind : public ::testing::TestWithParam<FormatCase> {};

INSTANTIATE_TEST_SUITE_P(
    Rules, SampleFormatKind,
    ::testing::Values(FormatCase{{kFormatTagIeeeFloat, 2, 48000, 32}, SampleKind::float32},
                      FormatCase{{kFormatTagExtensible, 2, 48000, 32}, SampleKind::float32},
                      FormatCase{{kFormatTagExtensible, 2, 44100, 16}, SampleKind::int16},
                      FormatCase{{kFormatTagPcm, 1, 16000, 16}, SampleKind::int16},
                      // Would be misread as 16-bit noise.
                      FormatCase{{kFormatTagExtensible, 2, 48000, 24}, SampleKind::unsupported},
                      FormatCase{{kFormatTagPcm, 2, 48000, 32}, SampleKind::unsupported},
                      // The sub-format decides over the bit count: these would be
                      // integers read as floats, or doubles read as floats.
                      FormatCase{{kFormatTagExtensible, 2, 48000, 32, kFormatTagPcm}, SampleKind::unsupported},
                      FormatCase{{kFormatTagExtensible, 2, 48000, 32, kFormatTagIeeeFloat}, SampleKind::float32},
                      FormatCase{{kFormatTagExtensible, 2, 48000, 16, kFormatTagPcm}, SampleKind::int16},
                      FormatCase{{kFormatTagIeeeFloat, 2, 48000, 64}, SampleKind::unsupported},
                      // Would divide by zero / give empty chunks forever.
                      FormatCase{{kFormatTagIeeeFloat, 0, 48000, 32}, SampleKind::unsupported},
                      FormatCase{{kFormatTagIeeeFloat, 2, 20, 32}, SampleKind::unsupported}));

TEST_P(SampleFormatKind, ClassifiesLikeTheMixFormatRules) { EXPECT_EQ(GetParam().format.kind(), GetParam().kind); }

TEST(SampleFormat, DescribesItselfForTheInfoLogLine) {
  EXPECT_EQ(describe(kFloatStereo48k), "48000Hz 2ch 32bit float=true");
  EXPECT_EQ(describe({kFormatTagPcm, 1, 44100, 16}), "44100Hz 1ch 16bit float=false");
  EXPECT_EQ(kFloatStereo48k.chunk_frames(), 1920U);
  EXPECT_EQ((SampleFormat{kFormatTagPcm, 2, 44100, 16}.chunk_frames()), 1764U);
}

// --- Down-mix ----------------------------------------------------------------

TEST(Downmix, StereoFloatIsTheMeanOfTheChannels) {
  const std::vector<float> interleaved = {0.5F, -0.25F, 1.0F, 1.0F, -1.0F, 0.0F};
  std::vector<float> mono = {0.75F};  // appends, keeps what is pending
  downmix_append(as_bytes_of(interleaved), 3, kFloatStereo48k, mono);
  EXPECT_EQ(mono, (std::vector<float>{0.75F, 0.125F, 1.0F, -0.5F}));
}

TEST(Downmix, Int16GivesTheSameMonoAsFloatOfTheSameSignal) {
  std::vector<std::int16_t> ints;
  std::vector<float> floats;
  for (int i = 0; i < 960; ++i) {
    for (int c = 0; c < 2; ++c) {
      const auto s = static_cast<std::int16_t>(std::lround(30000.0 * std::sin(0.01 * i + c)));
      ints.push_back(s);
      floats.push_back(static_cast<float>(s) / 32768.0F);
    }
  }
  std::vector<float> from_ints;
  std::vector<float> from_floats;
  downmix_append(as_bytes_of(ints), 960, kInt16Stereo48k, from_ints);
  downmix_append(as_bytes_of(floats), 960, kFloatStereo48k, from_floats);
  EXPECT_EQ(from_ints, from_floats);
}

// Found by the sample-format fuzzer: a NaN sample reached an integer conversion.
TEST(Downmix, SamplesThatAreNoNumberCountAsSilence) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    const std::vector<float> interleaved = {bad, 0.5F, 0.25F, 0.25F};
    std::vector<float> mono;
    downmix_append(as_bytes_of(interleaved), 2, kFloatStereo48k, mono);
    EXPECT_EQ(mono, (std::vector<float>{0.25F, 0.25F})) << bad;
  }
}

TEST(Downmix, NeverReadsBeyondTheData) {
  const std::vector<float> interleaved = {0.5F, 0.5F, 0.25F};  // 1.5 frames
  std::vector<float> mono;
  downmix_append(as_bytes_of(interleaved), 100, kFloatStereo48k, mono);
  EXPECT_EQ(mono, std::vector<float>{0.5F});
}

// --- Resampler ---------------------------------------------------------------

struct Pcm16Case {
  double in;
  std::int16_t out;
};

class FloatToPcm16 : public ::testing::TestWithParam<Pcm16Case> {};

INSTANTIATE_TEST_SUITE_P(
    Limits, FloatToPcm16,
    ::testing::Values(Pcm16Case{-1.0, -32768}, Pcm16Case{1.0, 32767}, Pcm16Case{1.5, 32767}, Pcm16Case{-7.0, -32768},
                      Pcm16Case{0.5, 16383}, Pcm16Case{-0.5, -16384}, Pcm16Case{0.0, 0}, Pcm16Case{-0.00001, 0},
                      Pcm16Case{std::numeric_limits<double>::quiet_NaN(), 0}));  // truncation toward zero

TEST_P(FloatToPcm16, ScalesAsymmetricallyAndClamps) {
  EXPECT_EQ(float_to_pcm16(GetParam().in), GetParam().out);
  const std::vector<float> one = {static_cast<float>(GetParam().in)};
  EXPECT_EQ(samples_of(resample_to_16k_pcm(one, 16000)), std::vector<std::int16_t>{GetParam().out});
}

class ResamplerRates : public ::testing::TestWithParam<std::uint32_t> {};

INSTANTIATE_TEST_SUITE_P(DeviceRates, ResamplerRates,
                         ::testing::Values(8000U, 11025U, 16000U, 22050U, 24000U, 32000U, 44100U, 48000U, 88200U,
                                           96000U, 176400U, 192000U),
                         [](const auto& info) { return std::to_string(info.param) + "Hz"; });

TEST_P(ResamplerRates, FortyMillisecondsBecome640Samples) {
  const std::uint32_t rate = GetParam();
  const std::vector<float> chunk(rate / 25, 0.25F);
  const auto pcm = resample_to_16k_pcm(chunk, rate);
  ASSERT_EQ(pcm.size(), 1280U);
  for (const auto s : samples_of(pcm)) ASSERT_EQ(s, 8191);
}

// A ramp is reproduced exactly by linear interpolation, so chunk-by-chunk output
// must sit on the ideal 16 kHz grid of the whole signal: a grid that restarted
// wrongly at a chunk boundary would be off by one output step (~9 LSB here).
TEST_P(ResamplerRates, OutputGridStaysAlignedAcrossChunks) {
  const std::uint32_t rate = GetParam();
  const std::size_t chunk = rate / 25;
  constexpr int kChunks = 5;
  const double slope = 0.9 / static_cast<double>(chunk * kChunks);
  std::vector<float> signal(chunk * kChunks);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>(slope * static_cast<double>(i));

  std::vector<std::int16_t> out;
  for (int c = 0; c < kChunks; ++c) {
    const auto pcm = resample_to_16k_pcm(std::span(signal).subspan(c * chunk, chunk), rate);
    const auto samples = samples_of(pcm);
    out.insert(out.end(), samples.begin(), samples.end());
  }
  ASSERT_EQ(out.size(), 640U * kChunks);
  const double ratio = rate / 16000.0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    // Where a chunk's last outputs fall past its last input (rates below 16 kHz),
    // they hold that input: no state is carried into the next chunk.
    const double local = std::min(static_cast<double>(k % 640) * ratio, static_cast<double>(chunk - 1));
    const auto chunk_start = k / 640 * chunk;
    const double position = static_cast<double>(chunk_start) + local;
    const double ideal = slope * position * 32767.0;
    ASSERT_NEAR(out[k], ideal, 1.0) << "output sample " << k;
  }
}

TEST(Resampler, InterpolatesBetweenNeighboursAt44100) {
  std::vector<float> x(1764, 0.0F);
  x[2] = 0.0F;
  x[3] = 0.4F;
  const auto out = samples_of(resample_to_16k_pcm(x, 44100));
  // Output 1 sits at input position 2.75625.
  EXPECT_EQ(out[1], static_cast<std::int16_t>(0.4 * 0.75625 * 32767.0));
}

TEST(Resampler, EmptyChunkGivesNothing) { EXPECT_TRUE(resample_to_16k_pcm({}, 48000).empty()); }

// --- Chunker -----------------------------------------------------------------

std::vector<float> left_only_tone(std::size_t frames, double amplitude) {
  std::vector<float> interleaved;
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved.push_back(static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 440.0 * i / 48000.0)));
    interleaved.push_back(0.0F);
  }
  return interleaved;
}

TEST(Chunker, EmitsOnlyWholeFortyMillisecondChunksAndKeepsTheRest) {
  LoopbackChunker chunker(kFloatStereo48k);
  const auto tone = left_only_tone(5000, 0.5);
  // Odd packet sizes, as a device hands them over.
  std::size_t offset = 0;
  for (const std::size_t frames : {441U, 1000U, 7U, 2552U}) {
    chunker.append({std::as_bytes(std::span(tone).subspan(offset * 2, frames * 2)), frames, false});
    offset += frames;
  }
  int chunks = 0;
  chunker.emit_chunks([&](std::span<const std::uint8_t> pcm) {
    EXPECT_EQ(pcm.size(), 1280U);
    ++chunks;
  });
  EXPECT_EQ(chunks, 2);
  EXPECT_EQ(chunker.pending_frames(), 4000U - 3840U);
}

TEST(Chunker, LeftOnlyFullScaleToneComesOutAtHalfScale) {
  LoopbackChunker chunker(kFloatStereo48k);
  const auto tone = left_only_tone(1920, 1.0);
  chunker.append({as_bytes_of(tone), 1920, false});
  std::vector<std::int16_t> out;
  chunker.emit_chunks([&](std::span<const std::uint8_t> pcm) { out = samples_of(pcm); });
  ASSERT_EQ(out.size(), 640U);
  const auto peak = *std::max_element(out.begin(), out.end());
  EXPECT_NEAR(peak, 16383, 40);
}

TEST(Chunker, SilentAndDatalessPacketsAddNothing) {
  LoopbackChunker chunker(kFloatStereo48k);
  const auto tone = left_only_tone(1920, 1.0);
  chunker.append({as_bytes_of(tone), 1920, true});
  chunker.append({{}, 1920, false});
  EXPECT_EQ(chunker.pending_frames(), 0U);
  chunker.emit_chunks([](std::span<const std::uint8_t>) { FAIL() << "no chunk expected"; });
}

TEST(Payload, BothFormsCarryTheLittleEndianBytes) {
  const std::vector<std::uint8_t> pcm = {0x00, 0x80, 0xFF, 0x7F};  // -32768, 32767
  EXPECT_EQ(loopback_payload_json_array(pcm), "[0,128,255,127]");
  EXPECT_EQ(loopback_payload_base64(pcm), "AID/fw==");
  EXPECT_EQ(loopback_payload_json_array({}), "[]");
}

}  // namespace
}  // namespace movra::capture
