#include <string>

#include "media/settings.h"

namespace movra::media {

Result<std::vector<std::string>> settings_command(std::string_view kind, const std::string& /*search_path*/) {
  // Windows has a privacy page for the microphone and none of its own for screen
  // capture: the privacy overview is the nearest. `start` hands the address to the shell;
  // its empty first argument is the window title, so the address is not taken for one.
  std::string page;
  if (kind == "microphone") {
    page = "ms-settings:privacy-microphone";
  } else if (kind == "screen") {
    page = "ms-settings:privacy";
  } else {
    return fail("unknown permission kind: " + std::string(kind));
  }
  return std::vector<std::string>{"cmd", "/C", "start", "", page};
}

}  // namespace movra::media
