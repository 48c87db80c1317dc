#include "media/media_commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/log.h"
#include "loopback/system_audio_capture.h"
#include "screen/screen_capture.h"

namespace movra::media {
namespace {

using bridge::Args;
using bridge::Caller;
using bridge::Json;

bool on_path(const std::string& program, const std::string& path_env) {
  std::istringstream dirs(path_env);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    std::error_code ec;
    auto candidate = std::filesystem::path(dir) / program;
    if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<std::string>> settings_command(std::string_view kind, const std::string& path_env) {
  // Linux desktops have no privacy switches for these; the nearest page is where the
  // user picks and unmutes devices (microphone) or the desktop's privacy panel (screen).
  using Candidates = std::vector<std::vector<std::string>>;
  Candidates candidates;
  if (kind == "microphone") {
    candidates = {{"gnome-control-center", "sound"}, {"pavucontrol", "--tab=4"}, {"systemsettings", "kcm_pulseaudio"}};
  } else if (kind == "screen") {
    candidates = {{"gnome-control-center", "privacy"}, {"systemsettings"}};
  } else {
    return fail("unknown permission kind: " + std::string(kind));
  }
  for (auto& c : candidates)
    if (on_path(c.front(), path_env)) return c;
  return std::vector<std::string>{};
}

void shutdown() {
  capture::stop_system_audio_capture();
  capture::wait_for_loopback_idle(std::chrono::milliseconds(500));
}

void register_media_commands(Host& host) {
  auto& table = host.commands();
  auto& events = host.events();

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

  table.add("capture_screenshot", [](const Args&, const Caller&) -> Result<Json> {
    try {
      auto shot = capture::capture_screenshot();
      if (!shot) return fail(shot.error());
      return Json(std::move(shot.value()));
    } catch (const std::exception& e) {
      return fail(std::string("capture join error: ") + e.what());
    }
  }, bridge::RunOn::TaskPool);

  // The desktop has no per-application grant for either: the webview's own consent (granted
  // for the app's pages) is all there is.
  for (const char* name : {"check_microphone_permission", "request_microphone_permission",
                           "check_screen_recording_permission", "request_screen_recording_permission"})
    table.add(name, [](const Args&, const Caller&) -> Result<Json> { return Json{{"state", "granted"}}; });

  table.add("open_permission_settings", [&host](const Args& args, const Caller&) -> Result<Json> {
    const char* path = std::getenv("PATH");
    auto command = settings_command(args.string("kind"), path ? path : "");
    if (!command) return Error{command.error()};
    if (command->empty()) return fail("failed to open Settings: no settings application on this desktop");
    auto started = host.platform().spawn_detached(*command);
    if (!started) return fail("failed to open Settings: " + started.error());
    return Json(nullptr);
  });
}

}  // namespace movra::media
