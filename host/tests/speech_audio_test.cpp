#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "speech/audio_shaping.h"
#include "speech/audio_tap.h"

namespace movra::speech {
namespace {

std::vector<std::uint8_t> pcm(std::initializer_list<int> samples) {
  std::vector<std::uint8_t> bytes;
  for (int s : samples) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(s));
    bytes.push_back(static_cast<std::uint8_t>(u & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return bytes;
}

// The same numbers as the page's clipper gave (Math.round of 32767·tanh(3s/32767)).
TEST(SoftClip, MatchesThePagesNumbers) {
  const std::pair<int, int> cases[] = {{0, 0},           {1, 3},         {-1, -3},       {100, 300},
                                       {-100, -300},     {1000, 2992},   {5000, 14033},  {10922, 24955},
                                       {-10922, -24955}, {20000, 31127}, {32767, 32605}, {-32768, -32605}};
  for (auto [in, out] : cases) {
    EXPECT_EQ(soft_clip_sample(static_cast<std::int16_t>(in)), out) << in;
    auto bytes = pcm({in});
    soft_clip_pcm16(bytes);
    EXPECT_EQ(bytes, pcm({out})) << in;
  }
  // A trailing odd byte stays as it was.
  auto odd = pcm({1000});
  odd.push_back(0x7f);
  soft_clip_pcm16(odd);
  EXPECT_EQ(odd, (std::vector<std::uint8_t>{pcm({2992})[0], pcm({2992})[1], 0x7f}));
}

TEST(SilenceFill, FillsPausesLikeTheServiceNeeds) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> chunks;  // when each chunk goes out
    std::int64_t end;                  // ticks every 100 ms up to here
    std::int64_t filled_ms;
    std::int64_t first_fill_at;  // -1: none
  };
  auto speak = [](std::int64_t from, std::int64_t ms) {
    std::vector<std::int64_t> times;
    for (std::int64_t t = 0; t < ms; t += 40) times.push_back(from + t);
    return times;
  };
  auto join = [](std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"the tail after the last word, and nothing more", speak(0, 400), 10000, kSilenceTailMs, 900},
      {"late and bunched chunks are no silence", join(join(speak(0, 400), {760, 760, 760, 760}), speak(760, 400)), 1600,
       0, -1},
      {"a left-out stretch between words, less the slack", join(speak(0, 400), {1000}), 1000, 520, 900},
      {"a long pause gets the tail once, no back-fill", join(speak(0, 200), speak(60160, 200)), 60400, kSilenceTailMs,
       700},
      {"no audio yet: nothing", {}, 5000, 0, -1},
  };
  for (const auto& c : cases) {
    SilenceFill fill;
    std::int64_t filled = 0;
    std::int64_t first = -1;
    auto add = [&](std::int64_t at, std::size_t bytes) {
      if (bytes == 0) return;
      ASSERT_EQ(bytes % (40 * kPcmBytesPerMs), 0u) << c.name << ": whole 40 ms chunks";
      filled += static_cast<std::int64_t>(bytes / kPcmBytesPerMs);
      if (first < 0) first = at;
    };
    std::size_t next = 0;
    for (std::int64_t t = 0; t <= c.end; t += 10) {
      while (next < c.chunks.size() && c.chunks[next] == t) {
        add(t, fill.due(t));
        fill.sent(t);
        ++next;
      }
      if (t % kSilenceTickMs == 0) add(t, fill.due(t));
    }
    EXPECT_EQ(filled, c.filled_ms) << c.name;
    EXPECT_EQ(first, c.first_fill_at) << c.name;
  }
}

TEST(AudioHold, KeepsTheNewestBytesInOrder) {
  AudioHold hold(10);
  for (std::uint8_t i = 0; i < 6; ++i) hold.push(std::vector<std::uint8_t>(4, i));
  const auto kept = hold.take();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0][0], 4);
  EXPECT_EQ(kept[1][0], 5);
  EXPECT_EQ(hold.bytes(), 0u);
}

class RecordingSink final : public AudioSink {
 public:
  void send_audio(std::vector<std::uint8_t> chunk) override { chunks.push_back(std::move(chunk)); }
  bool finished() const override { return done; }
  std::vector<std::vector<std::uint8_t>> chunks;
  bool done = false;
};

TEST(AudioTap, RoutesChunksToTheFedSocketAfterTheHeldOnes) {
  for (Source source : {Source::loopback, Source::microphone}) {
    AudioTap tap;
    tap.capture_started(source);
    // Before a socket is fed the pages get the chunks, and the tap keeps them too.
    EXPECT_FALSE(tap.deliver(source, pcm({1000})));
    EXPECT_FALSE(tap.deliver(source, pcm({2000})));
    auto sink = std::make_shared<RecordingSink>();
    tap.feed(source, sink);
    EXPECT_TRUE(tap.deliver(source, pcm({3000})));
    // The loopback is soft-clipped on its way; the microphone is not.
    const bool clipped = source == Source::loopback;
    const std::vector<std::vector<std::uint8_t>> expected = {clipped ? pcm({soft_clip_sample(1000)}) : pcm({1000}),
                                                             clipped ? pcm({soft_clip_sample(2000)}) : pcm({2000}),
                                                             clipped ? pcm({soft_clip_sample(3000)}) : pcm({3000})};
    EXPECT_EQ(sink->chunks, expected);

    // The socket closed: chunks wait for the next one, still not as events.
    sink->done = true;
    EXPECT_TRUE(tap.deliver(source, pcm({4})));
    auto next = std::make_shared<RecordingSink>();
    tap.feed(source, next);
    ASSERT_EQ(next->chunks.size(), 1u);

    // A new capture: the pages get its chunks until a socket is fed again.
    tap.capture_started(source);
    EXPECT_FALSE(tap.deliver(source, pcm({5})));
    EXPECT_EQ(next->chunks.size(), 1u);
  }
}

TEST(AudioTap, SourcesAreIndependent) {
  AudioTap tap;
  auto sink = std::make_shared<RecordingSink>();
  tap.feed(Source::microphone, sink);
  EXPECT_FALSE(tap.deliver(Source::loopback, pcm({1})));
  EXPECT_TRUE(sink->chunks.empty());
  EXPECT_EQ(source_named("loopback"), Source::loopback);
  EXPECT_EQ(source_named("microphone"), Source::microphone);
  EXPECT_EQ(source_named("screen"), std::nullopt);
}

}  // namespace
}  // namespace movra::speech
