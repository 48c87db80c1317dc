#pragma once

#include "screen/frame.h"

namespace movra::capture {

inline constexpr int kMaxOutputSide = 1280;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// Longer side capped at 1280, aspect kept, each side rounded half away from zero
// and at least 1 (a 3000x1 strip stays 1 pixel high). Expects positive sizes.
Size output_size(int width, int height);

// Nearest-neighbour scaling to `out` (pixel centres, single precision) combined
// with the reorder from BGRX to packed RGB, in one pass.
RgbImage scale_bgrx_to_rgb(const BgrxFrame& frame, Size out);

}  // namespace movra::capture
