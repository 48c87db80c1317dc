#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "media/settings.h"

namespace movra::media {
namespace {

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

Result<std::vector<std::string>> settings_command(std::string_view kind, const std::string& search_path) {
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
    if (on_path(c.front(), search_path)) return c;
  return std::vector<std::string>{};
}

}  // namespace movra::media
