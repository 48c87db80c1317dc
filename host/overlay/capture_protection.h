#pragma once
// Keeping the client's windows out of screen captures and shares, and the overlay's
// window commands. The degraded flag records that a window could only be blacked out
// (or, where the system has no exclusion at all, not hidden); it never goes back.
#include "app/host.h"

namespace movra::overlay {

class CaptureProtection {
 public:
  void protect(platform::Window& window) {
    if (!window.exclude_from_capture()) degraded_ = true;
  }
  void protect_all(platform::Platform& platform) {
    for (platform::Window* w : platform.windows()) protect(*w);
  }
  bool degraded() const { return degraded_; }

 private:
  bool degraded_ = false;
};

// set_stealth_mode, set_overlay_topmost, prepare_overlay_window, capture_protection_degraded.
void register_overlay_commands(Host& host, CaptureProtection& protection);

}  // namespace movra::overlay
