// The capture loop and its process-wide running flag, driven by a scripted
// source: thread lifecycle, log lines, failure paths and start/stop storms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "loopback/loopback_capture.h"

namespace movra::capture {
namespace {

using namespace std::chrono_literals;

// Liveness bound only: how long we are willing to wait for something that must happen.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

struct Script {
  SampleFormat format{kFormatTagIeeeFloat, 2, 48000, 32};
  std::optional<SourceError> open_error;
  std::optional<SourceError> start_error;
  bool silent = false;
  std::optional<SourceError> drain_error;  // every drain fails after its packet
  std::atomic<bool> hold_open{false};      // open() blocks while set
  bool open_honours_stop = false;
  std::atomic<int> created{0};
  std::atomic<int> alive{0};
  std::atomic<int> max_alive{0};
  std::atomic<int> stopped{0};
};

// Hands over 40 ms of a constant 0.5 on every channel at each poll.
class FakeSource final : public LoopbackSource {
 public:
  explicit FakeSource(Script& script) : script_(script) {
    script_.created++;
    const int now = ++script_.alive;
    int seen = script_.max_alive.load();
    while (now > seen && !script_.max_alive.compare_exchange_weak(seen, now)) {
    }
  }
  ~FakeSource() override { script_.alive--; }

  std::string_view log_name() const override { return "Fake loopback"; }
  Result<SampleFormat, SourceError> open(const StopRequested& stop_requested) override {
    while (script_.hold_open) {
      if (script_.open_honours_stop && stop_requested()) return fail(SourceError{"Connect", "cancelled"});
      std::this_thread::sleep_for(1ms);
    }
    if (script_.open_error) return fail(*script_.open_error);
    return script_.format;
  }
  StepResult<SourceError> start(const StopRequested&) override {
    if (script_.start_error) return fail(*script_.start_error);
    return success;
  }
  StepResult<SourceError> drain(const std::function<void(const Packet&)>& consume) override {
    const std::size_t frames = script_.format.chunk_frames();
    samples_.assign(frames * script_.format.channels, 0.5F);
    consume({std::as_bytes(std::span(samples_)), frames, script_.silent});
    if (script_.drain_error) return fail(*script_.drain_error);
    return success;
  }
  void stop() override { script_.stopped++; }

 private:
  Script& script_;
  std::vector<float> samples_;
};

class LoopbackCaptureTest : public ::testing::Test {
 protected:
  void TearDown() override {
    stop_loopback_capture();
    EXPECT_TRUE(wait_for_loopback_idle(5s));
    EXPECT_EQ(script_.alive.load(), 0) << "a capture source outlived its thread";
  }

  bool start() {
    return start_loopback_capture([this] { return std::make_unique<FakeSource>(script_); },
                                  [this](std::string_view payload) {
                                    std::lock_guard lock(mutex_);
                                    payloads_.emplace_back(payload);
                                  },
                                  [this](LogLevel level, std::string_view line) {
                                    std::lock_guard lock(mutex_);
                                    logs_.push_back((level == LogLevel::error ? "E " : "I ") + std::string(line));
                                  });
  }

  std::size_t payload_count() {
    std::lock_guard lock(mutex_);
    return payloads_.size();
  }
  std::vector<std::string> logs() {
    std::lock_guard lock(mutex_);
    return logs_;
  }

  Script script_;
  std::mutex mutex_;
  std::vector<std::string> payloads_;
  std::vector<std::string> logs_;
};

TEST_F(LoopbackCaptureTest, StartReturnsAtOnceAndChunksArriveAsBase64Of640Samples) {
  script_.hold_open = true;  // the device is slow to open
  EXPECT_TRUE(start());
  EXPECT_TRUE(loopback_capture_running());
  EXPECT_EQ(payload_count(), 0U);
  script_.hold_open = false;

  ASSERT_TRUE(eventually([&] { return payload_count() >= 3; }));
  stop_loopback_capture();
  ASSERT_TRUE(wait_for_loopback_idle(5s));
  EXPECT_FALSE(loopback_capture_running());

  std::lock_guard lock(mutex_);
  for (const auto& payload : payloads_) {
    const auto bytes = base64_decode(payload);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), 1280U);
    std::vector<std::int16_t> samples(640);
    std::memcpy(samples.data(), bytes->data(), 1280);
    for (const auto s : samples) ASSERT_EQ(s, 16383);
  }
  EXPECT_EQ(logs_, (std::vector<std::string>{"I Fake loopback: 48000Hz 2ch 32bit float=true",
                                             "I Fake loopback capture started", "I Fake loopback capture stopped"}));
  EXPECT_EQ(script_.stopped.load(), 1);
}

TEST_F(LoopbackCaptureTest, SecondStartWhileRunningIsIgnoredAndStopWhileIdleIsHarmless) {
  stop_loopback_capture();
  EXPECT_FALSE(loopback_capture_running());
  EXPECT_TRUE(start());
  EXPECT_FALSE(start());
  ASSERT_TRUE(eventually([&] { return payload_count() >= 1; }));
  EXPECT_EQ(script_.created.load(), 1);
}

TEST_F(LoopbackCaptureTest, SilentPacketsSendNothing) {
  script_.silent = true;
  start();
  ASSERT_TRUE(eventually([&] { return logs().size() >= 2; }));  // started
  std::this_thread::sleep_for(200ms);                           // five polling cycles
  EXPECT_EQ(payload_count(), 0U);
}

struct FailureCase {
  const char* name;
  std::optional<SourceError> open_error;
  std::optional<SourceError> start_error;
  SampleFormat format;
  const char* log_line;
};

class LoopbackFailure : public LoopbackCaptureTest, public ::testing::WithParamInterface<FailureCase> {};

INSTANTIATE_TEST_SUITE_P(
    Steps, LoopbackFailure,
    ::testing::Values(
        FailureCase{"NoOutputDevice",
                    SourceError{"No output device", "Element not found. (0x80070490)"},
                    {},
                    {kFormatTagIeeeFloat, 2, 48000, 32},
                    "E Fake loopback error: No output device: Element not found. (0x80070490)"},
        FailureCase{"StreamStart",
                    {},
                    SourceError{"Start", "Connection terminated"},
                    {kFormatTagIeeeFloat, 2, 48000, 32},
                    "E Fake loopback error: Start: Connection terminated"},
        FailureCase{"Unsupported24Bit",
                    {},
                    {},
                    {kFormatTagExtensible, 2, 48000, 24},
                    "E Fake loopback error: GetMixFormat: unsupported sample format 48000Hz 2ch 24bit float=false"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(LoopbackFailure, IsLoggedClearsTheFlagAndALaterStartTriesAgain) {
  script_.open_error = GetParam().open_error;
  script_.start_error = GetParam().start_error;
  script_.format = GetParam().format;
  EXPECT_TRUE(start());  // failures never reach the caller of start
  ASSERT_TRUE(wait_for_loopback_idle(5s));
  EXPECT_FALSE(loopback_capture_running());
  EXPECT_EQ(logs().back(), GetParam().log_line);
  EXPECT_EQ(payload_count(), 0U);

  EXPECT_TRUE(start());
  ASSERT_TRUE(wait_for_loopback_idle(5s));
  EXPECT_EQ(script_.created.load(), 2);
}

// The finishing thread must neither keep the device alongside the new one nor
// clear the flag that the new start has set.
TEST_F(LoopbackCaptureTest, StartRightAfterStopWaitsForThePreviousThreadAndKeepsRunning) {
  start();
  ASSERT_TRUE(eventually([&] { return payload_count() >= 1; }));
  stop_loopback_capture();
  EXPECT_TRUE(start());
  EXPECT_EQ(script_.max_alive.load(), 1);
  const std::size_t before = payload_count();
  std::this_thread::sleep_for(200ms);  // several cycles after the old thread ended
  EXPECT_TRUE(loopback_capture_running());
  EXPECT_GT(payload_count(), before);
  EXPECT_EQ(script_.created.load(), 2);
}

// A device that is slow to open must not hold up a restart: the superseded
// thread gives up its wait, quietly, since stopping is not a failure.
TEST_F(LoopbackCaptureTest, StopDuringASlowOpenLetsTheNextStartProceedWithoutAnError) {
  script_.hold_open = true;
  script_.open_honours_stop = true;
  EXPECT_TRUE(start());
  ASSERT_TRUE(eventually([&] { return script_.created.load() == 1; }));
  stop_loopback_capture();
  EXPECT_TRUE(start());  // returns once the first thread has given up
  EXPECT_EQ(script_.max_alive.load(), 1);
  script_.hold_open = false;
  ASSERT_TRUE(eventually([&] { return payload_count() >= 1; }));
  for (const auto& line : logs()) EXPECT_NE(line[0], 'E') << line;
}

TEST_F(LoopbackCaptureTest, StartStopStormLeavesOneSourceAtATimeAndNoThreadBehind) {
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    if (random() % 2 == 0) {
      start();
    } else {
      stop_loopback_capture();
    }
    if (random() % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 50));
  }
  stop_loopback_capture();
  ASSERT_TRUE(wait_for_loopback_idle(5s));
  EXPECT_EQ(script_.max_alive.load(), 1);
  EXPECT_EQ(script_.alive.load(), 0);
  EXPECT_EQ(script_.stopped.load(), script_.created.load());
}

TEST_F(LoopbackCaptureTest, ConcurrentStartsFromSeveralThreadsCreateOneCapture) {
  std::vector<std::thread> callers;
  std::atomic<int> started{0};
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { started += start() ? 1 : 0; });
  for (auto& t : callers) t.join();
  EXPECT_EQ(started.load(), 1);
  ASSERT_TRUE(eventually([&] { return payload_count() >= 1; }));
  EXPECT_EQ(script_.created.load(), 1);
}

// The microphone's start waits for the ready report to choose between the native device
// and the page's own capture: it comes exactly once, whatever ends the thread.
struct ReadyCase {
  const char* name;
  std::optional<SourceError> open_error;
  std::optional<SourceError> drain_error;
  bool stop_while_opening;
  std::optional<std::string> ready;
  const char* last_log;
};

class CaptureReady : public ::testing::TestWithParam<ReadyCase> {
 protected:
  void TearDown() override {
    stop_capture(CaptureChannel::microphone);
    EXPECT_TRUE(wait_for_capture_idle(CaptureChannel::microphone, 5s));
  }
};

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CaptureReady,
    ::testing::Values(ReadyCase{"Started", {}, {}, false, std::nullopt, "I Fake loopback capture stopped"},
                      ReadyCase{"NoInputDevice",
                                SourceError{"No input device", "the audio server has no default source"},
                                {},
                                false,
                                "No input device: the audio server has no default source",
                                "E Fake loopback error: No input device: the audio server has no default source"},
                      ReadyCase{"DeviceGoneAfterStart",
                                {},
                                SourceError{"Read", "mic: Entity killed"},
                                false,
                                std::nullopt,
                                "E Fake loopback error: Read: mic: Entity killed"},
                      ReadyCase{"StoppedWhileOpening", {}, {}, true, "Capture: stopped before the device started", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CaptureReady, IsReportedOnceAndAFailureAfterStartEndsTheCapture) {
  Script script;
  script.open_error = GetParam().open_error;
  script.drain_error = GetParam().drain_error;
  script.hold_open = GetParam().stop_while_opening;
  script.open_honours_stop = true;
  std::mutex mutex;
  std::vector<std::optional<std::string>> ready;
  std::vector<std::string> logs;
  std::atomic<int> chunks{0};
  ASSERT_TRUE(start_capture(CaptureChannel::microphone, [&] { return std::make_unique<FakeSource>(script); },
                            {[&](std::string_view) { chunks++; },
                             [&](LogLevel level, std::string_view line) {
                               std::lock_guard lock(mutex);
                               logs.push_back((level == LogLevel::error ? "E " : "I ") + std::string(line));
                             },
                             [&](const std::optional<std::string>& failure) {
                               std::lock_guard lock(mutex);
                               ready.push_back(failure);
                             }}));
  if (GetParam().stop_while_opening) {
    ASSERT_TRUE(eventually([&] { return script.created.load() == 1; }));
    stop_capture(CaptureChannel::microphone);
  } else if (!GetParam().open_error && !GetParam().drain_error) {
    ASSERT_TRUE(eventually([&] { return chunks.load() >= 1; }));
    stop_capture(CaptureChannel::microphone);
  }
  ASSERT_TRUE(wait_for_capture_idle(CaptureChannel::microphone, 5s));
  EXPECT_FALSE(capture_running(CaptureChannel::microphone));
  std::lock_guard lock(mutex);
  EXPECT_EQ(ready, std::vector<std::optional<std::string>>{GetParam().ready});
  if (GetParam().stop_while_opening) {
    for (const auto& line : logs) EXPECT_NE(line[0], 'E') << line;
  } else {
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back(), GetParam().last_log);
  }
  EXPECT_EQ(script.alive.load(), 0);
}

TEST_F(LoopbackCaptureTest, TheMicrophoneChannelRunsBesideTheLoopbackAndStopsOnItsOwn) {
  Script mic_script;
  std::atomic<int> mic_chunks{0};
  ASSERT_TRUE(start());
  ASSERT_TRUE(start_capture(CaptureChannel::microphone, [&] { return std::make_unique<FakeSource>(mic_script); },
                            {[&](std::string_view) { mic_chunks++; }, nullptr, nullptr}));
  ASSERT_TRUE(eventually([&] { return mic_chunks.load() >= 2 && payload_count() >= 2; }));
  stop_capture(CaptureChannel::microphone);
  ASSERT_TRUE(wait_for_capture_idle(CaptureChannel::microphone, 5s));
  EXPECT_FALSE(capture_running(CaptureChannel::microphone));
  EXPECT_TRUE(loopback_capture_running());
  const std::size_t before = payload_count();
  ASSERT_TRUE(eventually([&] { return payload_count() > before; }));
  EXPECT_EQ(mic_script.alive.load(), 0);
}

TEST(LoopbackCaptureHandlers, AThrowingChunkHandlerEndsCaptureWithAnErrorInsteadOfTheProcess) {
  Script script;
  std::mutex mutex;
  std::vector<std::string> errors;
  start_loopback_capture([&] { return std::make_unique<FakeSource>(script); },
                         [](std::string_view) { throw std::runtime_error("event bus gone"); },
                         [&](LogLevel level, std::string_view line) {
                           std::lock_guard lock(mutex);
                           if (level == LogLevel::error) errors.emplace_back(line);
                         });
  ASSERT_TRUE(wait_for_loopback_idle(5s));
  EXPECT_FALSE(loopback_capture_running());
  std::lock_guard lock(mutex);
  EXPECT_EQ(errors, std::vector<std::string>{"Fake loopback error: Capture: event bus gone"});
  EXPECT_EQ(script.alive.load(), 0);
}

}  // namespace
}  // namespace movra::capture
