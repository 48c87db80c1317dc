#pragma once
// Which desktop session the host runs in, and which GDK backend it starts GTK on. On a
// Wayland session the windows go through XWayland: a native Wayland window can neither be
// placed nor kept above other windows, and the overlay needs both.
#include <optional>
#include <string>

namespace movra {

struct DesktopEnv {
  std::optional<std::string> gdk_backend;       // GDK_BACKEND, as the user set it
  std::optional<std::string> wayland_display;   // WAYLAND_DISPLAY
  std::optional<std::string> xdg_session_type;  // XDG_SESSION_TYPE
  std::optional<std::string> display;           // DISPLAY (XWayland's, on a Wayland session)
};

DesktopEnv read_desktop_env();

// A Wayland compositor runs the desktop: X11 key grabs and screen grabs see only the X11
// clients of XWayland, whatever backend GTK uses.
bool is_wayland_session(const DesktopEnv& env);

struct BackendChoice {
  std::optional<std::string> gdk_backend;  // to set before GTK starts; empty: leave as is
  std::string reason;                      // for the log
};

BackendChoice choose_gdk_backend(const DesktopEnv& env);

}  // namespace movra
