// Screenshots on a Wayland session, where the X server (XWayland) sees only X11 windows:
// through the desktop portal. ScreenCast gives one frame of a PipeWire stream of the
// monitor the user chose once (its restore token keeps the choice, so later grabs ask
// nothing); where the portal has no ScreenCast, Screenshot gives a PNG file.
#pragma once

#include <string>

#include "common/result.h"
#include "screen/frame.h"

namespace movra::capture {

// Whether the session bus's portal offers ScreenCast or Screenshot. Asked once.
bool portal_capture_available();

// restore_token_file: where the ScreenCast restore token is kept between grabs and runs
// (empty: the user is asked every time).
Result<BgrxFrame> grab_through_portal(const std::string& restore_token_file);

}  // namespace movra::capture
