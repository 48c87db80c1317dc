// `capture_screenshot`: the primary display as a JPEG data URL. Blocking (a few
// milliseconds); the host runs it on its task pool. Stateless and safe to call
// from several threads at once.
#pragma once

#include <string>

#include "common/result.h"
#include "screen/frame.h"
#include "screen/screenshot.h"

namespace movra::capture {

// Copies the primary display (defined by the backend CMake picks: linux/ today,
// windows/ later). Errors are the texts the command returns.
Result<BgrxFrame> grab_primary_display();

inline Result<std::string> capture_screenshot() {
  auto frame = grab_primary_display();
  if (!frame) return fail(frame.error());
  return encode_screenshot(frame.value());
}

}  // namespace movra::capture
