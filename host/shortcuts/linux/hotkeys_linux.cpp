// X11 sessions grab keys on the X server. On a Wayland session X11 grabs, even through
// XWayland, only see keys typed into X11 windows, so the desktop's shortcuts portal is
// asked instead.
#include "shortcuts/linux/hotkeys_linux.h"
#include "app/desktop_session.h"

namespace movra::shortcuts {

Result<std::unique_ptr<Hotkeys>> create_hotkeys() {
  if (is_wayland_session(read_desktop_env())) return create_portal_hotkeys();
  return create_x11_hotkeys();
}

}  // namespace movra::shortcuts
