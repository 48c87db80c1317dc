// The WASAPI backend under Wine, against the test fixture's PulseAudio: its null sink is
// the default render endpoint and the sink's monitor the default capture endpoint, so a
// tone rendered through WASAPI must come back out of the capture endpoint.
#include <windows.h>
// windows.h first: these need its types.
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "loopback/system_audio_capture.h"

namespace movra::capture {
namespace {

using namespace std::chrono_literals;

bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// What a capture thread hands out: chunks decoded to samples, log lines, the ready report.
class Recorder {
 public:
  CaptureHandlers handlers() {
    return {[this](std::string_view payload) {
              auto bytes = base64_decode(payload);
              std::lock_guard lock(mutex_);
              sizes_.push_back(bytes ? bytes->size() : 0);
              if (!bytes) return;
              std::vector<std::int16_t> samples(bytes->size() / 2);
              for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
              chunks_.push_back(std::move(samples));
            },
            [this](LogLevel level, std::string_view line) {
              std::lock_guard lock(mutex_);
              lines_.push_back((level == LogLevel::error ? "E " : "I ") + std::string(line));
            },
            [this](const std::optional<std::string>& failure) {
              std::lock_guard lock(mutex_);
              ready_ = failure.value_or("");
            }};
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::vector<std::int16_t>> chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }
  std::vector<std::size_t> sizes() const {
    std::lock_guard lock(mutex_);
    return sizes_;
  }
  std::optional<std::string> ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
  }
  std::size_t chunk_count() const {
    std::lock_guard lock(mutex_);
    return chunks_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::vector<std::int16_t>> chunks_;
  std::vector<std::size_t> sizes_;
  std::optional<std::string> ready_;  // "" once started, the failure otherwise
};

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

// Plays a sine tone on the default render endpoint (the fixture's null sink) and returns
// once it has been played, or an empty text on success / what failed.
std::string play_tone(double frequency, double amplitude, std::chrono::milliseconds length) {
  struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
  } com;
  IMMDeviceEnumerator* enumerator = nullptr;
  IMMDevice* device = nullptr;
  IAudioClient* client = nullptr;
  IAudioRenderClient* render = nullptr;
  WAVEFORMATEX* format = nullptr;
  std::string error;
  auto check = [&error](HRESULT hr, const char* step) {
    if (FAILED(hr) && error.empty()) error = step;
    return error.empty();
  };
  if (check(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                             reinterpret_cast<void**>(&enumerator)),
            "enumerator") &&
      check(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), "render endpoint") &&
      check(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)),
            "activate") &&
      check(client->GetMixFormat(&format), "mix format")) {
    const bool is_float = format->wBitsPerSample == 32;
    const UINT32 frames = static_cast<UINT32>(format->nSamplesPerSec * length.count() / 1000);
    BYTE* data = nullptr;
    if (!is_float) {
      error = "the render mix format is not float";
    } else if (check(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 10'000'000, 0, format, nullptr), "initialize") &&
               check(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render)),
                     "render client") &&
               check(render->GetBuffer(frames, &data), "get buffer")) {
      auto* out = reinterpret_cast<float*>(data);
      for (UINT32 f = 0; f < frames; ++f) {
        const auto v =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * f / format->nSamplesPerSec));
        for (WORD c = 0; c < format->nChannels; ++c) *out++ = v;
      }
      if (check(render->ReleaseBuffer(frames, 0), "release buffer") && check(client->Start(), "start")) {
        std::this_thread::sleep_for(length + 100ms);
        client->Stop();
      }
    }
  }
  if (format != nullptr) CoTaskMemFree(format);
  for (IUnknown* object : std::initializer_list<IUnknown*>{render, client, device, enumerator})
    if (object != nullptr) object->Release();
  return error;
}

// Zero crossings per second of a stretch of 16 kHz samples: the tone's frequency.
// From the first to the last zero crossing, each placed between its two samples: counting
// crossings over the whole chunk would be off by one crossing (12.5 Hz in 40 ms) depending
// on where the tone's phase falls at the chunk's edges.
double frequency_of(const std::vector<std::int16_t>& samples) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const double a = samples[i - 1];
    const double b = samples[i];
    if ((a < 0) == (b < 0)) continue;
    const double at = static_cast<double>(i - 1) + a / (a - b);
    if (first < 0) first = at;
    last = at;
    ++crossings;
  }
  if (crossings < 2 || last <= first) return 0;
  return (crossings - 1) / 2.0 / ((last - first) / 16000.0);
}

class WasapiCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!running_under_wine()) GTEST_SKIP() << "needs Wine and the wine test fixture's sound server";
  }
  void TearDown() override {
    stop_system_audio_capture();
    stop_microphone_capture();
    EXPECT_TRUE(wait_for_loopback_idle(2s));
    EXPECT_TRUE(wait_for_capture_idle(CaptureChannel::microphone, 2s));
  }
};

// Wine's render endpoints refuse the loopback flag at GetService: the thread must end
// with the step and the result code in its error line, and leave the channel idle.
TEST_F(WasapiCapture, LoopbackRefusalIsLoggedWithItsStepAndResultCode) {
  Recorder recorder;
  auto handlers = recorder.handlers();
  ASSERT_TRUE(start_system_audio_capture(handlers.on_chunk, handlers.on_log));
  ASSERT_TRUE(wait_for_loopback_idle(5s));
  const auto lines = recorder.lines();
  EXPECT_TRUE(has_line(lines, "I WASAPI loopback: 48000Hz 2ch 32bit float=true")) << joined(lines);
  EXPECT_TRUE(has_line(lines, "E WASAPI loopback error: GetService: AUDCLNT_E_WRONG_ENDPOINT_TYPE (0x88890003)"))
      << joined(lines);
  EXPECT_FALSE(loopback_capture_running());
  EXPECT_EQ(recorder.chunk_count(), 0U);
}

// The capture endpoint through the shared loop: silence as exact zeros, then the tone at
// its frequency and level (a misread sample format gives noise or the wrong level).
TEST_F(WasapiCapture, CaptureEndpointDeliversWhatIsPlayed) {
  Recorder recorder;
  ASSERT_TRUE(start_microphone_capture(recorder.handlers()));
  ASSERT_TRUE(eventually([&] { return recorder.ready().has_value(); }, 5s));
  ASSERT_EQ(*recorder.ready(), "") << joined(recorder.lines());
  // An idle sink is slow to deliver its first period: play only once chunks flow.
  ASSERT_TRUE(eventually([&] { return recorder.chunk_count() >= 3; }, 5s)) << joined(recorder.lines());
  const std::size_t before = recorder.chunk_count();

  ASSERT_EQ(play_tone(1000.0, 0.5, 600ms), "");
  std::this_thread::sleep_for(200ms);
  stop_microphone_capture();
  ASSERT_TRUE(wait_for_capture_idle(CaptureChannel::microphone, 2s));

  const auto chunks = recorder.chunks();
  for (std::size_t size : recorder.sizes()) ASSERT_EQ(size, 1280U);
  for (std::size_t i = 0; i < before; ++i)
    EXPECT_TRUE(std::all_of(chunks[i].begin(), chunks[i].end(), [](std::int16_t s) { return s == 0; }))
        << "chunk " << i << " before the tone is not silent";

  std::vector<std::size_t> loud;
  for (std::size_t i = before; i < chunks.size(); ++i) {
    const auto peak = std::abs(*std::max_element(chunks[i].begin(), chunks[i].end(),
                                                 [](auto a, auto b) { return std::abs(a) < std::abs(b); }));
    if (peak > 8000) {
      loud.push_back(i);
      // Both channels carry the tone, so the down-mix keeps its level: 0.5 of full scale.
      EXPECT_NEAR(peak, 16384, 1200) << "chunk " << i;
    }
  }
  ASSERT_GE(loud.size(), 10U) << "of " << chunks.size() - before << " chunks after the tone started";
  // Per chunk, since a chunk holding an edge of the tone (or a gap in Wine's rendering,
  // seen once in a while mid-tone) counts fewer crossings; most hold the tone whole.
  std::vector<double> frequencies;
  for (std::size_t i : loud) frequencies.push_back(frequency_of(chunks[i]));
  std::nth_element(frequencies.begin(), frequencies.begin() + frequencies.size() / 2, frequencies.end());
  EXPECT_NEAR(frequencies[frequencies.size() / 2], 1000.0, 5.0);
  const auto lines = recorder.lines();
  EXPECT_TRUE(has_line(lines, "I WASAPI microphone capture started")) << joined(lines);
  EXPECT_TRUE(has_line(lines, "I WASAPI microphone capture stopped")) << joined(lines);
}

}  // namespace
}  // namespace movra::capture
