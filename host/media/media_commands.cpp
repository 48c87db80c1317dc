// System-audio loopback, the native microphone, screenshots and the capture permission
// commands.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "app/config.h"
#include "app/host.h"
#include "app/log.h"
#include "common/base64.h"
#include "loopback/system_audio_capture.h"
#include "media/settings.h"
#include "screen/screen_capture.h"
#include "speech/audio_tap.h"

namespace movra::media {
namespace {

using bridge::Args;
using bridge::Caller;
using bridge::Json;

// Longer than the capture's own bound on a hung audio server (5 s per step): the
// answer normally comes within milliseconds.
constexpr auto kMicrophoneReadyWait = std::chrono::seconds(12);

void log_capture_line(capture::LogLevel level, std::string_view line) {
  if (level == capture::LogLevel::error) {
    log::host()->error("{}", line);
  } else {
    log::host()->info("{}", line);
  }
}

// A chunk a page has handed to a speech socket goes there alone; else it reaches the page
// as an event (and the newest seconds wait for a socket too).
bool sent_to_speech_socket(speech::Source source, std::string_view base64) {
  auto pcm = capture::base64_decode(base64);
  return pcm && speech::audio_tap().deliver(source, std::move(*pcm));
}

// The window whose page started a capture: its chunks go there alone. Every other window
// would parse and drop 25 scripts a second per channel. A start while the capture runs
// (another window took over the live screen) moves the delivery to that window.
class AudioTarget {
 public:
  void set(std::string label) {
    std::lock_guard lock(mutex_);
    label_ = std::move(label);
  }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return label_;
  }
  // Clears the target when it is `label`; answers whether it was.
  bool take_if(const std::string& label) {
    std::lock_guard lock(mutex_);
    if (label_.empty() || label_ != label) return false;
    label_.clear();
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::string label_;
};

// Starts the default input device and waits until it runs or failed: the page falls
// back to its own microphone capture on a failure. A failure after that (the device
// was removed, the audio server went away) reaches the page as "microphone-audio-error".
Result<Json> start_microphone(bridge::EventBus& events, const std::shared_ptr<AudioTarget>& target) {
  struct Ready {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::optional<std::string>> outcome;
    std::atomic<bool> started{false};
  };
  auto ready = std::make_shared<Ready>();
  if (!capture::capture_running(capture::CaptureChannel::microphone))
    speech::audio_tap().capture_started(speech::Source::microphone);
  const bool created =
      capture::start_microphone_capture({[&events, target](std::string_view base64) {
                                           if (sent_to_speech_socket(speech::Source::microphone, base64)) return;
                                           events.emit_to(target->get(), "microphone-audio", std::string(base64));
                                         },
                                         [&events, target, ready](capture::LogLevel level, std::string_view line) {
                                           log_capture_line(level, line);
                                           if (level == capture::LogLevel::error && ready->started.load())
                                             events.emit_to(target->get(), "microphone-audio-error", std::string(line));
                                         },
                                         [ready](const std::optional<std::string>& failure) {
                                           std::lock_guard lock(ready->mutex);
                                           ready->started = !failure.has_value();
                                           ready->outcome = failure;
                                           ready->answered.notify_all();
                                         }});
  // Already running: that capture keeps delivering.
  if (!created) return Json(nullptr);
  std::unique_lock lock(ready->mutex);
  if (!ready->answered.wait_for(lock, kMicrophoneReadyWait, [&] { return ready->outcome.has_value(); })) {
    capture::stop_microphone_capture();
    return fail("microphone error: the audio server did not answer");
  }
  if (*ready->outcome) return fail("microphone error: " + **ready->outcome);
  return Json(nullptr);
}

// How long a grab waits for the event loop to hide the windows; past it (the loop is
// busy or ending) the picture is taken as the screen is.
constexpr auto kCloakWait = std::chrono::milliseconds(500);

// A picture of the primary display without the application's own windows (X11 cannot
// exclude them from a capture): they are hidden for the grab, when the grab asks, and come back.
Result<std::string> screenshot_without_own_windows(platform::Platform& platform) {
  // Handed between this task-pool thread and the event loop. A loop that answers too late
  // finds the grab gone and leaves its windows alone.
  struct Handover {
    std::mutex mutex;
    std::condition_variable moved;
    bool abandoned = false;
    std::optional<platform::CaptureCloak> cloak;
  };
  auto handover = std::make_shared<Handover>();
  std::optional<platform::CaptureCloak> cloak;
  capture::ScreenshotOptions options;
  options.hide_windows = [&platform, &handover, &cloak]() -> std::vector<std::uint64_t> {
    platform.post([&platform, handover] {
      std::lock_guard lock(handover->mutex);
      if (handover->abandoned) return;
      handover->cloak = platform.hide_for_capture();
      handover->moved.notify_all();
    });
    std::unique_lock lock(handover->mutex);
    if (handover->moved.wait_for(lock, kCloakWait, [&] { return handover->cloak.has_value(); })) {
      cloak = std::move(handover->cloak);
      return cloak->native_ids;
    }
    handover->abandoned = true;
    return {};
  };
  options.restore_token_file = (log::default_log_dir(config::kIdentifier).parent_path() / "screencast-token").string();
  auto shot = capture::capture_screenshot(options);
  if (cloak && !cloak->windows.empty())
    platform.post([&platform, moved = std::move(*cloak)] { platform.restore_after_capture(moved); });
  return shot;
}

class Media final : public Feature {
 public:
  explicit Media(Host& host) {
    auto& table = host.commands();
    auto& events = host.events();
    auto& platform = host.platform();

    table.add("start_system_audio_capture", [this, &events](const Args&, const Caller& caller) -> Result<Json> {
      loopback_target_->set(caller.label);
      if (!capture::loopback_capture_running()) speech::audio_tap().capture_started(speech::Source::loopback);
      capture::start_system_audio_capture(
          [&events, target = loopback_target_](std::string_view base64) {
            if (sent_to_speech_socket(speech::Source::loopback, base64)) return;
            events.emit_to(target->get(), "loopback-audio", std::string(base64));
          },
          &log_capture_line);
      return Json(nullptr);
    });
    table.add("stop_system_audio_capture", [](const Args&, const Caller&) -> Result<Json> {
      capture::stop_system_audio_capture();
      speech::audio_tap().capture_stopped(speech::Source::loopback);
      return Json(nullptr);
    });

    table.add(
        "start_microphone_capture",
        [this, &events](const Args&, const Caller& caller) {
          microphone_target_->set(caller.label);
          return start_microphone(events, microphone_target_);
        },
        bridge::RunOn::TaskPool);
    table.add("stop_microphone_capture", [](const Args&, const Caller&) -> Result<Json> {
      capture::stop_microphone_capture();
      speech::audio_tap().capture_stopped(speech::Source::microphone);
      return Json(nullptr);
    });

    table.add(
        "capture_screenshot",
        [&platform](const Args&, const Caller&) -> Result<Json> {
          try {
            auto shot = screenshot_without_own_windows(platform);
            if (!shot) return fail(shot.error());
            return Json(std::move(shot).value());
          } catch (const std::exception& e) {
            return fail(std::string("capture join error: ") + e.what());
          }
        },
        bridge::RunOn::TaskPool);

    // The desktop has no per-application grant for either: the webview's own consent
    // (granted for the app's pages) is all there is.
    for (const char* name : {"check_microphone_permission", "request_microphone_permission",
                             "check_screen_recording_permission", "request_screen_recording_permission"})
      table.add(name, [](const Args&, const Caller&) -> Result<Json> { return Json{{"state", "granted"}}; });

    table.add("open_permission_settings", [&platform](const Args& args, const Caller&) -> Result<Json> {
      const char* path = std::getenv("PATH");
      auto command = settings_command(args.string("kind"), path != nullptr ? path : "");
      if (!command) return fail(command.error());
      if (command->empty()) return fail("failed to open Settings: no settings application on this desktop");
      auto started = platform.spawn_detached(*command);
      if (!started) return fail("failed to open Settings: " + started.error());
      return Json(nullptr);
    });
  }

  // Capture belongs to the page that started it: when that page or its window goes, the
  // capture stops rather than recording on for whichever page comes next.
  void window_closed(const std::string& label) override {
    if (microphone_target_->take_if(label)) {
      capture::stop_microphone_capture();
      speech::audio_tap().capture_stopped(speech::Source::microphone);
    }
    if (loopback_target_->take_if(label)) {
      capture::stop_system_audio_capture();
      speech::audio_tap().capture_stopped(speech::Source::loopback);
    }
  }

  // The capture threads emit through the host: they end before the host does.
  void shutdown() override {
    capture::stop_system_audio_capture();
    capture::stop_microphone_capture();
    capture::wait_for_loopback_idle(std::chrono::milliseconds(500));
    capture::wait_for_capture_idle(capture::CaptureChannel::microphone, std::chrono::milliseconds(500));
  }

 private:
  // Shared with the capture threads, which may outlive a shutdown that gave up waiting.
  std::shared_ptr<AudioTarget> loopback_target_ = std::make_shared<AudioTarget>();
  std::shared_ptr<AudioTarget> microphone_target_ = std::make_shared<AudioTarget>();
};

std::unique_ptr<Feature> create(Host& host) { return std::make_unique<Media>(host); }

const FeatureRegistration kRegistered{{"media", 30, &create}};

}  // namespace
}  // namespace movra::media
