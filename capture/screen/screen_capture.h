// `capture_screenshot`: the primary display as a JPEG data URL. Blocking (a few
// milliseconds, more when windows have to step aside first); the host runs it on its task
// pool. Stateless and safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "screen/frame.h"
#include "screen/screenshot.h"

namespace movra::capture {

struct ScreenshotOptions {
  // Native windows (X11 ids) the caller has just moved off the screen: the grab waits
  // until they are gone and what was below them has been drawn again.
  std::vector<std::uint64_t> vacated_windows;
  // Takes the caller's own windows off the screen and returns their native ids (added to
  // `vacated_windows`). Every backend calls it once, right before it copies the screen:
  // the X11 grab first starts watching the screen, so that it sees what the windows
  // covered being drawn again instead of guessing how long that takes.
  std::function<std::vector<std::uint64_t>()> hide_windows;
  // Where a Wayland desktop's screen-cast permission is kept between grabs and runs, so
  // the user chooses the screen once (empty: asked every time).
  std::string restore_token_file;
};

// Copies the primary display (defined by the backend CMake picks: linux/ today,
// windows/ later). Errors are the texts the command returns.
Result<BgrxFrame> grab_primary_display(const ScreenshotOptions& options = {});

// Whether this session's screen can be copied at all: an X11 session can; a Wayland
// session (which X, even XWayland, sees only a part of) can through the desktop portal.
bool screen_capture_available();

inline Result<std::string> capture_screenshot(const ScreenshotOptions& options = {}) {
  auto frame = grab_primary_display(options);
  if (!frame) return fail(frame.error());
  return encode_screenshot(frame.value());
}

}  // namespace movra::capture
