#include "app/desktop_session.h"

#include <cstdlib>

namespace movra {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

DesktopEnv read_desktop_env() {
  return {env_value("GDK_BACKEND"), env_value("WAYLAND_DISPLAY"), env_value("XDG_SESSION_TYPE"), env_value("DISPLAY")};
}

bool is_wayland_session(const DesktopEnv& env) {
  // A compositor started from a console leaves XDG_SESSION_TYPE at "tty": its socket counts.
  return env.wayland_display.has_value() || env.xdg_session_type == "wayland";
}

BackendChoice choose_gdk_backend(const DesktopEnv& env) {
  if (env.gdk_backend) return {std::nullopt, "GDK_BACKEND=" + *env.gdk_backend + " was set before start"};
  if (!is_wayland_session(env)) return {std::nullopt, "X11 session"};
  if (!env.display)
    return {std::nullopt,
            "Wayland session without XWayland (no DISPLAY): native Wayland windows, so the compositor decides where "
            "the overlay goes and whether it stays on top"};
  return {"x11",
          "Wayland session: windows run through XWayland so the overlay can be placed and kept on top (set "
          "GDK_BACKEND=wayland to run natively)"};
}

}  // namespace movra
