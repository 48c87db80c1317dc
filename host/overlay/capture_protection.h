#pragma once
// Keeping the client's windows out of screen captures and shares. The degraded flag
// records that a window could only be blacked out (or, where the system has no exclusion
// at all, not hidden); it never goes back.
#include "platform/platform.h"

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

}  // namespace movra::overlay
