// System-audio loopback, screenshots and the capture permission commands.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "app/host.h"
#include "app/log.h"
#include "loopback/system_audio_capture.h"
#include "media/settings.h"
#include "screen/screen_capture.h"

namespace movra::media {
namespace {

using bridge::Args;
using bridge::Caller;
using bridge::Json;

// How long a grab waits for the event loop to hide the windows; past it (the loop is
// busy or ending) the picture is taken as the screen is.
constexpr auto kCloakWait = std::chrono::milliseconds(500);

// A picture of the primary display without the application's own windows (X11 cannot
// exclude them from a capture): they are hidden for the grab and come back.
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
  platform.post([&platform, handover] {
    std::lock_guard lock(handover->mutex);
    if (handover->abandoned) return;
    handover->cloak = platform.hide_for_capture();
    handover->moved.notify_all();
  });
  std::optional<platform::CaptureCloak> cloak;
  {
    std::unique_lock lock(handover->mutex);
    if (handover->moved.wait_for(lock, kCloakWait, [&] { return handover->cloak.has_value(); })) {
      cloak = std::move(handover->cloak);
    } else {
      handover->abandoned = true;
    }
  }
  capture::ScreenshotOptions options;
  if (cloak) options.vacated_windows = cloak->native_ids;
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

    table.add("start_system_audio_capture", [&events](const Args&, const Caller&) -> Result<Json> {
      capture::start_system_audio_capture(
          [&events](std::string_view base64) { events.emit("loopback-audio", std::string(base64)); },
          [](capture::LogLevel level, std::string_view line) {
            if (level == capture::LogLevel::error) {
              log::host()->error("{}", line);
            } else {
              log::host()->info("{}", line);
            }
          });
      return Json(nullptr);
    });
    table.add("stop_system_audio_capture", [](const Args&, const Caller&) -> Result<Json> {
      capture::stop_system_audio_capture();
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

  // The capture thread emits through the host: it ends before the host does.
  void shutdown() override {
    capture::stop_system_audio_capture();
    capture::wait_for_loopback_idle(std::chrono::milliseconds(500));
  }
};

std::unique_ptr<Feature> create(Host& host) { return std::make_unique<Media>(host); }

const FeatureRegistration kRegistered{{"media", 30, &create}};

}  // namespace
}  // namespace movra::media
