// X11 sessions are copied from the X server. A Wayland session's X server (XWayland)
// holds only its X11 windows and shows the rest black or not at all, so the picture comes
// from the desktop portal there.
#include <cstdlib>
#include <string_view>

#include "screen/linux/portal_screencast.h"
#include "screen/linux/x11_grab.h"

namespace movra::capture {
namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return set("WAYLAND_DISPLAY") || (type != nullptr && std::string_view(type) == "wayland");
}

}  // namespace

Result<BgrxFrame> grab_primary_display(const ScreenshotOptions& options) {
  if (wayland_session()) {
    if (options.hide_windows) options.hide_windows();
    return grab_through_portal(options.restore_token_file);
  }
  return x11_grab_primary_display(options);
}

bool screen_capture_available() {
  if (wayland_session()) return portal_capture_available();
  return set("DISPLAY");
}

}  // namespace movra::capture
