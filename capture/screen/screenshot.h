// The platform-free half of `capture_screenshot`: a grabbed BGRX frame in, the
// "data:image/jpeg;base64,..." URL out.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"
#include "screen/frame.h"

namespace movra::capture {

inline constexpr std::string_view kJpegDataUrlPrefix = "data:image/jpeg;base64,";

std::string jpeg_data_url(std::span<const std::uint8_t> jpeg);

// Fails with "Invalid screen size" or "JPEG encoding failed: <encoder text>".
Result<std::string> encode_screenshot(const BgrxFrame& frame);

}  // namespace movra::capture
