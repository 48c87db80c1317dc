// Frames that arrive in another byte order than the BGRX the encoder reads (a compositor's
// screencast may deliver RGBx or xRGB, say): one copy into BGRX. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "screen/frame.h"

namespace movra::capture {

// The bytes of one pixel in memory order; alpha counts as the ignored byte.
enum class PixelOrder : std::uint8_t { bgrx, rgbx, xrgb, xbgr };

// Copies width x height pixels of `stride` bytes a row into a packed BGRX frame.
BgrxFrame to_bgrx(PixelOrder order, int width, int height, std::size_t stride, std::span<const std::uint8_t> pixels);

}  // namespace movra::capture
