// Loopback and microphone against a real, private PulseAudio daemon: speech played
// into a null sink must come out of the capture as 16 kHz chunks that match it, and
// the microphone must fail where the page has to take over.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "loopback/system_audio_capture.h"
#include "testing/processes.h"

namespace movra::capture {
namespace {

using namespace std::chrono_literals;
using testing::PrivatePulse;

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Collects what the capture thread hands out.
class Recorder {
 public:
  bool start() {
    return start_system_audio_capture(
        [this](std::string_view payload) {
          std::lock_guard lock(mutex_);
          payloads_.emplace_back(payload);
        },
        [this](LogLevel level, std::string_view line) {
          std::lock_guard lock(mutex_);
          lines_.push_back((level == LogLevel::error ? "E " : "I ") + std::string(line));
        });
  }
  // The default input device instead; `ready()` tells how its start ended.
  bool start_microphone() {
    return start_microphone_capture({[this](std::string_view payload) {
                                       std::lock_guard lock(mutex_);
                                       payloads_.emplace_back(payload);
                                     },
                                     [this](LogLevel level, std::string_view line) {
                                       std::lock_guard lock(mutex_);
                                       lines_.push_back((level == LogLevel::error ? "E " : "I ") + std::string(line));
                                     },
                                     [this](const std::optional<std::string>& failure) {
                                       std::lock_guard lock(mutex_);
                                       ready_.push_back(failure.value_or("started"));
                                     }});
  }
  std::vector<std::string> ready() {
    std::lock_guard lock(mutex_);
    return ready_;
  }
  std::size_t chunks() {
    std::lock_guard lock(mutex_);
    return payloads_.size();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool has_line(const std::string& line) {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  std::vector<std::string> payloads() {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> payloads_;
  std::vector<std::string> lines_;
  std::vector<std::string> ready_;
};

std::vector<double> read_s16(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<double> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::int16_t s;
    std::memcpy(&s, bytes.data() + 2 * i, 2);
    samples[i] = s;
  }
  return samples;
}

double correlation(const double* a, const double* b, std::size_t n) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Correlation of each 160 ms segment of the capture with the reference. Silent
// stretches are not sent, so the capture can only run ahead of the reference:
// each segment is searched from the previous segment's offset onwards.
std::vector<double> segment_correlations(const std::vector<double>& captured, const std::vector<double>& reference) {
  constexpr std::size_t kSegment = 2560;
  std::vector<double> result;
  std::ptrdiff_t lag = -4000;  // reference index = captured index + lag
  for (std::size_t start = 0; start + kSegment <= captured.size(); start += kSegment) {
    const double* seg = captured.data() + start;
    double energy = 0;
    for (std::size_t i = 0; i < kSegment; ++i) energy += seg[i] * seg[i];
    if (std::sqrt(energy / kSegment) < 300) continue;  // too quiet to judge
    double best = -1;
    std::ptrdiff_t best_lag = lag;
    for (std::ptrdiff_t l = lag - 160; l <= lag + 8000; ++l) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(start) + l;
      if (at < 0 || at + static_cast<std::ptrdiff_t>(kSegment) > static_cast<std::ptrdiff_t>(reference.size()))
        continue;
      const double c = correlation(seg, reference.data() + at, kSegment);
      if (c > best) {
        best = c;
        best_lag = l;
      }
    }
    lag = best_lag;
    result.push_back(best);
  }
  return result;
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/movra-audio-XXXXXX";
    path_ = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class PulseLoopback : public ::testing::Test {
 protected:
  void start_server(const std::string& sink_module) {
    std::string why;
    if (!testing::program_available("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    pulse_ = PrivatePulse::start(sink_module, &why);
    ASSERT_TRUE(pulse_.has_value()) << why;
  }
  void TearDown() override {
    stop_system_audio_capture();
    stop_microphone_capture();
    EXPECT_TRUE(wait_for_loopback_idle(5s)) << "capture thread did not end";
    EXPECT_TRUE(wait_for_capture_idle(CaptureChannel::microphone, 5s)) << "microphone thread did not end";
    pulse_.reset();
  }

  std::optional<PrivatePulse> pulse_;
  Recorder recorder_;
};

struct SinkCase {
  const char* name;
  const char* module;
  const char* format_line;
};

class PulseSpeech : public PulseLoopback, public ::testing::WithParamInterface<SinkCase> {};

INSTANTIATE_TEST_SUITE_P(
    Sinks, PulseSpeech,
    ::testing::Values(SinkCase{"Float48k", "module-null-sink sink_name=virt rate=48000 format=float32le channels=2",
                               "I PulseAudio loopback: 48000Hz 2ch 32bit float=true"},
                      SinkCase{"Int16At44k", "module-null-sink sink_name=virt rate=44100 format=s16le channels=2",
                               "I PulseAudio loopback: 44100Hz 2ch 16bit float=false"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PulseSpeech, PlayedSpeechArrivesAs640SampleChunksThatMatchIt) {
  start_server(GetParam().module);
  if (IsSkipped()) return;
  for (const char* tool : {"espeak-ng", "sox", "paplay"}) {
    if (!testing::program_available(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  const std::string speech = dir / "speech.wav";
  const std::string reference_file = dir / "reference.raw";
  ASSERT_EQ(testing::run_program({"espeak-ng", "-w", speech, "Tell me about a difficult problem you solved at work."})
                .exit_code,
            0);
  ASSERT_EQ(testing::run_program({"sox", speech, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t",
                                  "raw", reference_file})
                .exit_code,
            0);
  const std::vector<double> reference = read_s16(reference_file);
  ASSERT_GT(reference.size(), 16000U);
  pulse_->pactl({"set-default-sink", "virt"});

  ASSERT_TRUE(recorder_.start());
  ASSERT_TRUE(eventually([&] { return recorder_.has_line("I PulseAudio loopback capture started"); }, 10s))
      << ::testing::PrintToString(recorder_.lines());
  EXPECT_EQ(recorder_.lines().front(), GetParam().format_line);

  testing::Child player = pulse_->play(speech);
  ASSERT_TRUE(player.wait(20s));
  // The capture trails playback by a fragment or two; wait until it has caught up.
  std::size_t seen = 0;
  while (eventually([&] { return recorder_.chunks() > seen; }, 600ms)) seen = recorder_.chunks();

  std::vector<double> captured;
  for (const auto& payload : recorder_.payloads()) {
    const auto bytes = base64_decode(payload);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), 1280U);
    for (std::size_t i = 0; i < bytes->size(); i += 2) {
      captured.push_back(static_cast<std::int16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8)));
    }
  }
  // Nothing lost beyond silent stretches, nothing invented.
  EXPECT_GT(captured.size(), reference.size() * 6 / 10);
  EXPECT_LT(captured.size(), reference.size() + 640 * 4);

  const auto scores = segment_correlations(captured, reference);
  ASSERT_GE(scores.size(), 5U);
  auto sorted = scores;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_GT(sorted[sorted.size() / 2], 0.95) << ::testing::PrintToString(scores);
  EXPECT_GT(sorted[sorted.size() / 10], 0.8) << ::testing::PrintToString(scores);
}

TEST_F(PulseLoopback, SilenceSendsNothing) {
  start_server("module-null-sink sink_name=virt rate=48000 format=float32le channels=2");
  if (IsSkipped()) return;
  ASSERT_TRUE(recorder_.start());
  ASSERT_TRUE(eventually([&] { return recorder_.has_line("I PulseAudio loopback capture started"); }, 10s));
  // Longer than the first delivery of an idle null sink (up to ~1.75 s).
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(recorder_.chunks(), 0U);
  EXPECT_TRUE(loopback_capture_running());
}

TEST_F(PulseLoopback, NoPlaybackDeviceIsLoggedAndALaterStartTriesAgain) {
  start_server("");  // a server without any sink
  if (IsSkipped()) return;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_TRUE(recorder_.start());
    ASSERT_TRUE(wait_for_loopback_idle(10s));
    EXPECT_FALSE(loopback_capture_running());
    const auto lines = recorder_.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(attempt));
    EXPECT_EQ(lines.back().rfind("E PulseAudio loopback error: No output device: ", 0), 0U) << lines.back();
  }
  EXPECT_EQ(recorder_.chunks(), 0U);
}

TEST_F(PulseLoopback, NoAudioServerIsLoggedWithTheSystemText) {
  setenv("PULSE_SERVER", "unix:/nonexistent/movra/native", 1);
  EXPECT_TRUE(recorder_.start());
  ASSERT_TRUE(wait_for_loopback_idle(10s));
  EXPECT_FALSE(loopback_capture_running());
  EXPECT_EQ(recorder_.lines(), std::vector<std::string>{"E PulseAudio loopback error: Connect: Connection refused"});
}

// The stream is bound to the monitor that was the default at start and is not
// moved elsewhere (it could land on a microphone); without its sink it delivers
// nothing until the controller stops it.
TEST_F(PulseLoopback, SinkThatDisappearsMidCaptureLeavesAQuietThreadThatStopsCleanly) {
  start_server("");
  if (IsSkipped()) return;
  const auto loaded = pulse_->pactl(
      {"load-module", "module-null-sink", "sink_name=virt", "rate=48000", "format=float32le", "channels=2"});
  ASSERT_EQ(loaded.exit_code, 0);
  pulse_->pactl({"set-default-sink", "virt"});
  const int fds_before = testing::open_fd_count();

  ASSERT_TRUE(recorder_.start());
  ASSERT_TRUE(eventually([&] { return recorder_.has_line("I PulseAudio loopback capture started"); }, 10s));
  ASSERT_EQ(pulse_->pactl({"unload-module", loaded.out.substr(0, loaded.out.find('\n'))}).exit_code, 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(loopback_capture_running());
  EXPECT_EQ(recorder_.chunks(), 0U);

  stop_system_audio_capture();
  ASSERT_TRUE(wait_for_loopback_idle(5s));
  EXPECT_TRUE(recorder_.has_line("I PulseAudio loopback capture stopped"));
  EXPECT_EQ(testing::open_fd_count(), fds_before);
}

TEST_F(PulseLoopback, StartStopStormLeaksNoThreadOrDescriptor) {
  start_server("module-null-sink sink_name=virt rate=48000 format=float32le channels=2");
  if (IsSkipped()) return;
  // One full capture first, so that lazily opened library descriptors are counted.
  recorder_.start();
  ASSERT_TRUE(eventually([&] { return recorder_.has_line("I PulseAudio loopback capture started"); }, 10s));
  stop_system_audio_capture();
  ASSERT_TRUE(wait_for_loopback_idle(5s));
  const int fds_before = testing::open_fd_count();

  std::mt19937 random(11);
  for (int i = 0; i < 40; ++i) {
    recorder_.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
    stop_system_audio_capture();
  }
  ASSERT_TRUE(wait_for_loopback_idle(10s));
  EXPECT_FALSE(loopback_capture_running());
  EXPECT_EQ(testing::open_fd_count(), fds_before);
  for (const auto& line : recorder_.lines()) EXPECT_EQ(line[0], 'I') << line;
}

// The microphone is an ordinary source (here a remapped null-sink monitor, as a real
// one would be): its silence is sent, since the recogniser needs the pause, and its
// removal ends the capture with an error instead of leaving a quiet thread.
TEST_F(PulseLoopback, MicrophoneSendsItsSilenceAndFailsWhenTheSourceIsRemoved) {
  start_server("module-null-sink sink_name=mic rate=44100 format=float32le channels=1");
  if (IsSkipped()) return;
  const auto loaded = pulse_->pactl({"load-module", "module-remap-source", "source_name=mic_in", "master=mic.monitor"});
  ASSERT_EQ(loaded.exit_code, 0);
  pulse_->pactl({"set-default-source", "mic_in"});

  ASSERT_TRUE(recorder_.start_microphone());
  ASSERT_TRUE(eventually([&] { return !recorder_.ready().empty(); }, 10s));
  EXPECT_EQ(recorder_.ready(), std::vector<std::string>{"started"});
  EXPECT_EQ(recorder_.lines().front(), "I PulseAudio microphone: 44100Hz 1ch 32bit float=true");
  ASSERT_TRUE(eventually([&] { return recorder_.chunks() >= 5; }, 10s)) << "silence must be sent";
  EXPECT_EQ(base64_decode(recorder_.payloads().front())->size(), 1280U);
  EXPECT_FALSE(loopback_capture_running()) << "the channels are independent";

  ASSERT_EQ(pulse_->pactl({"unload-module", loaded.out.substr(0, loaded.out.find('\n'))}).exit_code, 0);
  ASSERT_TRUE(wait_for_capture_idle(CaptureChannel::microphone, 10s));
  EXPECT_FALSE(capture_running(CaptureChannel::microphone));
  const auto last = recorder_.lines().back();
  EXPECT_EQ(last.rfind("E PulseAudio microphone error: Read: mic_in: ", 0), 0U) << last;
  EXPECT_EQ(recorder_.ready().size(), 1U);
}

struct RefusedMicrophone {
  const char* name;
  const char* sink_module;  // null: no audio server at all
  const char* failure;
};

class MicrophoneRefused : public PulseLoopback, public ::testing::WithParamInterface<RefusedMicrophone> {};

INSTANTIATE_TEST_SUITE_P(Devices, MicrophoneRefused,
                         ::testing::Values(
                             // With no input device the server's default source is the output's monitor:
                             // recording it would write the interviewer's words down as the candidate's.
                             RefusedMicrophone{
                                 "OnlyAnOutputsMonitor", "module-null-sink sink_name=virt rate=48000",
                                 "No input device: virt.monitor: the default source is an output's monitor"},
                             RefusedMicrophone{"NoAudioServer", nullptr, "Connect: Connection refused"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MicrophoneRefused, TheStartReportsTheFailureAndNoChunkIsSent) {
  if (GetParam().sink_module != nullptr) {
    start_server(GetParam().sink_module);
    if (IsSkipped()) return;
  } else {
    setenv("PULSE_SERVER", "unix:/nonexistent/movra/native", 1);
  }
  ASSERT_TRUE(recorder_.start_microphone());
  ASSERT_TRUE(wait_for_capture_idle(CaptureChannel::microphone, 10s));
  EXPECT_EQ(recorder_.ready(), std::vector<std::string>{GetParam().failure});
  EXPECT_EQ(recorder_.lines().back(), std::string("E PulseAudio microphone error: ") + GetParam().failure);
  EXPECT_EQ(recorder_.chunks(), 0U);
}

}  // namespace
}  // namespace movra::capture
