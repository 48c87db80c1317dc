// movra-capture-bench: timings of the screenshot path and the loopback path.
//   movra-capture-bench [--runs N] [--seconds S]
// Prints one line per figure; real-capture figures need Xvfb / pulseaudio and are
// skipped with a note when those are missing.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "loopback/chunker.h"
#include "loopback/payload.h"
#include "loopback/system_audio_capture.h"
#include "screen/jpeg.h"
#include "screen/scale.h"
#include "screen/screen_capture.h"
#include "testing/processes.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace mc = movra::capture;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Stats {
  double median_ms = 0;
  double min_ms = 0;
  double p90_ms = 0;
  double cpu_median_ms = 0;  // this thread's CPU time: less disturbed by other load
};

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

Stats time_runs(int runs, const std::function<void()>& body) {
  body();  // warm-up
  std::vector<double> ms;
  std::vector<double> cpu;
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = thread_cpu_ms();
    const auto start = Clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu.push_back(thread_cpu_ms() - cpu_start);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  return {ms[ms.size() / 2], ms.front(), ms[std::min(ms.size() - 1, ms.size() * 9 / 10)], cpu[cpu.size() / 2]};
}

void print(const char* name, const Stats& s) {
  std::printf("%-44s median %7.3f ms  min %7.3f ms  p90 %7.3f ms  (thread CPU %7.3f ms)\n", name, s.median_ms, s.min_ms,
              s.p90_ms, s.cpu_median_ms);
}

// Synthetic desktop: a gradient title bar, a dark sidebar and a white page full
// of lines of glyphs, either from a small repeated set or with every glyph pixel
// random (a worst case, busier than real screens). JPEG cost depends on content.
std::vector<std::uint8_t> desktop_bgrx(int width, int height, bool random_glyphs) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4, 0xFF);
  std::mt19937 random(5);
  auto set = [&](int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
  };
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < width; ++x) set(x, y, static_cast<std::uint8_t>(x * 255 / width), 90, 40);
  }
  for (int y = 60; y < height; ++y) {
    for (int x = 0; x < 300; ++x) set(x, y, 48, 40, 36);
  }
  // 40 glyphs of 7x12 with vertical and horizontal strokes.
  std::vector<std::array<std::uint16_t, 12>> glyphs(40);
  for (auto& g : glyphs) {
    const unsigned left = random() % 3, right = 4 + random() % 3, mid = 3 + random() % 6;
    for (unsigned y = 0; y < 12; ++y) {
      g[y] = static_cast<std::uint16_t>((1U << left) | (random() % 2 ? (1U << right) : 0U) |
                                        (y == mid || y == 11 - random() % 2 ? 0x7FU : 0U));
    }
  }
  for (int line = 80; line + 14 < height; line += 22) {
    const int length = 400 + static_cast<int>(random() % static_cast<unsigned>(width - 460));
    for (int x0 = 340; x0 + 8 < 340 + length; x0 += 8) {
      const auto& g = glyphs[random() % glyphs.size()];
      if (random() % 6 == 0) continue;  // a space
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 7; ++x) {
          const bool ink = random_glyphs ? random() % 3 == 0 : ((g[y] >> x) & 1U) != 0;
          if (ink) set(x0 + x, line + y, 30, 30, 30);
        }
      }
    }
  }
  return px;
}

// A code editor: this file's source in a monospace font on a dark page, drawn by
// ImageMagick. Falls back to the synthetic glyph desktop without it.
std::vector<std::uint8_t> editor_bgrx(int width, int height) {
  std::ifstream in(__FILE__);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  text = text.substr(0, 9000);
  std::string escaped;
  for (const char c : text) {
    escaped += c;
    if (c == '%') escaped += '%';  // ImageMagick expands %-escapes in -annotate
  }
  if (escaped.empty() || !mc::testing::program_available("convert")) return desktop_bgrx(width, height, false);
  const auto size = std::to_string(width) + "x" + std::to_string(height);
  auto out =
      mc::testing::run_program({"convert", "-size", size, "xc:#1e1e1e", "-fill", "#d4d4d4", "-font", "DejaVu-Sans-Mono",
                                "-pointsize", "15", "-annotate", "+300+30", escaped, "-depth", "8", "BGRA:-"});
  if (out.exit_code != 0 || out.out.size() != static_cast<std::size_t>(width) * height * 4) {
    return desktop_bgrx(width, height, false);
  }
  return {out.out.begin(), out.out.end()};
}

void bench_screenshot(int runs) {
  std::puts("== Screenshot (1920x1080 -> 1280x720 JPEG q82 4:4:4 -> data URL)");
  const auto frame = mc::BgrxFrame::from_vector(1920, 1080, 1920 * 4, editor_bgrx(1920, 1080));
  const auto busy = mc::BgrxFrame::from_vector(1920, 1080, 1920 * 4, desktop_bgrx(1920, 1080, true));
  const auto size = mc::output_size(1920, 1080);
  mc::RgbImage image;
  std::vector<std::uint8_t> jpeg;
  print("scale + reorder (nearest)", time_runs(runs, [&] { image = mc::scale_bgrx_to_rgb(frame, size); }));
  print("JPEG encode 1280x720", time_runs(runs, [&] { jpeg = mc::encode_jpeg(image).value(); }));
  print("Base64 data URL", time_runs(runs, [&] { (void)mc::jpeg_data_url(jpeg); }));
  std::string url;
  print("frame -> data URL (pure, code editor)", time_runs(runs, [&] { url = mc::encode_screenshot(frame).value(); }));
  std::printf("%-44s %zu bytes JPEG, %zu chars data URL\n", "  size", jpeg.size(), url.size());
  print("frame -> data URL (pure, noisy worst case)",
        time_runs(runs, [&] { url = mc::encode_screenshot(busy).value(); }));
  std::printf("%-44s %zu chars data URL\n", "  size", url.size());

  std::string why;
  auto xvfb = mc::testing::PrivateXvfb::start("1920x1080x24", &why);
  if (!xvfb) {
    std::printf("real X11 capture skipped: %s\n", why.c_str());
    return;
  }
  // Put the same picture on the private screen.
  Display* d = XOpenDisplay(xvfb->display().c_str());
  if (d != nullptr) {
    auto pixels = editor_bgrx(1920, 1080);
    XImage* img =
        XCreateImage(d, DefaultVisual(d, 0), 24, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()), 1920, 1080, 32, 0);
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    XPutImage(d, DefaultRootWindow(d), gc, img, 0, 0, 0, 0, 1920, 1080);
    XSync(d, False);
    img->data = nullptr;
    XDestroyImage(img);
    XFreeGC(d, gc);
    XCloseDisplay(d);
  }
  print("X11 grab (XShm, primary monitor)", time_runs(runs, [] { (void)mc::grab_primary_display().value(); }));
  print("capture_screenshot (grab -> data URL)", time_runs(runs, [] { (void)mc::capture_screenshot().value(); }));
}

std::vector<float> speechlike_stereo(std::size_t frames) {
  std::vector<float> out;
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0F, 0.02F);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.0 * t);
    const float v = static_cast<float>(envelope * 0.3 *
                                       (std::sin(2 * std::numbers::pi * 180.0 * t) +
                                        0.5 * std::sin(2 * std::numbers::pi * 720.0 * t))) +
                    noise(random);
    out.push_back(v);
    out.push_back(v * 0.8F);
  }
  return out;
}

void bench_loopback_pure(int runs) {
  std::puts("== Loopback chunk (48000 Hz float stereo, 1920 frames -> 640 samples)");
  const mc::SampleFormat format{mc::kFormatTagIeeeFloat, 2, 48000, 32};
  const auto input = speechlike_stereo(1920 * 25);
  std::vector<std::vector<std::uint8_t>> chunks;
  {
    mc::LoopbackChunker chunker(format);
    chunker.append({std::as_bytes(std::span(input)), 1920 * 25, false});
    chunker.emit_chunks([&](std::span<const std::uint8_t> pcm) { chunks.emplace_back(pcm.begin(), pcm.end()); });
  }
  const auto one = std::span(input).first(1920 * 2);
  print("down-mix + resample + Base64 (one chunk)", time_runs(runs * 10, [&] {
          mc::LoopbackChunker chunker(format);
          chunker.append({std::as_bytes(one), 1920, false});
          chunker.emit_chunks([](std::span<const std::uint8_t> pcm) { (void)mc::loopback_payload_base64(pcm); });
        }));
  std::size_t array_bytes = 0;
  std::size_t base64_bytes = 0;
  for (const auto& c : chunks) {
    array_bytes += mc::loopback_payload_json_array(c).size();
    base64_bytes += mc::loopback_payload_base64(c).size() + 2;  // as a JSON string
  }
  std::printf("%-44s %7zu bytes/s (%zu per chunk)\n", "payload as JSON array of bytes", array_bytes,
              array_bytes / chunks.size());
  std::printf("%-44s %7zu bytes/s (%zu per chunk)\n", "payload as Base64 JSON string", base64_bytes,
              base64_bytes / chunks.size());
  std::printf("%-44s %7.2fx smaller\n", "Base64 vs array", static_cast<double>(array_bytes) / base64_bytes);
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void bench_loopback_real(int seconds) {
  std::puts("== Loopback capture thread (private PulseAudio, 48 kHz float null sink, tone playing)");
  std::string why;
  if (!mc::testing::program_available("sox") || !mc::testing::program_available("paplay")) {
    std::puts("real loopback skipped: sox or paplay missing");
    return;
  }
  auto pulse =
      mc::testing::PrivatePulse::start("module-null-sink sink_name=virt rate=48000 format=float32le channels=2", &why);
  if (!pulse) {
    std::printf("real loopback skipped: %s\n", why.c_str());
    return;
  }
  char dir_pattern[] = "/tmp/movra-bench-XXXXXX";
  const std::string dir = mkdtemp(dir_pattern) != nullptr ? dir_pattern : "/tmp";
  const std::string tone = dir + "/tone.wav";
  mc::testing::run_program(
      {"sox", "-n", "-r", "48000", "-c", "2", tone, "synth", std::to_string(seconds + 4), "sine", "440", "vol", "0.5"});

  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;
  std::atomic<bool> started{false};
  mc::start_system_audio_capture(
      [&](std::string_view) {
        std::lock_guard lock(mutex);
        arrivals.push_back(Clock::now());
      },
      [&](mc::LogLevel, std::string_view line) {
        if (line.find("capture started") != std::string_view::npos) started = true;
      });
  const auto deadline = Clock::now() + 10s;
  while (!started && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  auto player = pulse->play(tone);
  // Let the stream settle before measuring.
  while (Clock::now() < deadline) {
    {
      std::lock_guard lock(mutex);
      if (arrivals.size() >= 10) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::size_t first = 0;
  {
    std::lock_guard lock(mutex);
    first = arrivals.size();
  }
  const double cpu_before = cpu_seconds();
  const auto wall_before = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = cpu_seconds() - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  mc::stop_system_audio_capture();
  mc::wait_for_loopback_idle(5s);
  player.stop();
  std::filesystem::remove_all(dir);

  std::lock_guard lock(mutex);
  std::vector<double> gaps;
  for (std::size_t i = first + 1; i < arrivals.size(); ++i) {
    gaps.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
  }
  std::sort(gaps.begin(), gaps.end());
  const double mean = gaps.empty() ? 0 : std::accumulate(gaps.begin(), gaps.end(), 0.0) / gaps.size();
  std::printf("%-44s %6.3f %% of one core over %.1f s\n", "capture thread CPU (whole process)", 100.0 * cpu / wall,
              wall);
  std::printf("%-44s %zu chunks, mean interval %.1f ms, median %.1f ms, max %.1f ms\n", "chunk cadence",
              gaps.size() + 1, mean, gaps.empty() ? 0 : gaps[gaps.size() / 2], gaps.empty() ? 0 : gaps.back());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  int seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  // Wall-clock figures depend on what else the machine runs; say so next to them.
  std::ifstream loadavg("/proc/loadavg");
  std::string load;
  std::getline(loadavg, load);
  std::printf("load average at start: %s (%u hardware threads)\n", load.c_str(), std::thread::hardware_concurrency());
  bench_screenshot(runs);
  bench_loopback_pure(runs);
  bench_loopback_real(seconds);
  return 0;
}
