// The X11 grab of the primary monitor (x11_grab.cpp).
#pragma once

#include "screen/screen_capture.h"

namespace movra::capture {

Result<BgrxFrame> x11_grab_primary_display(const ScreenshotOptions& options);

}  // namespace movra::capture
