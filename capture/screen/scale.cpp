#include "screen/scale.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace movra::capture {

Size output_size(int width, int height) {
  const int longer = std::max(width, height);
  if (longer <= kMaxOutputSide) return {width, height};
  const float scale = static_cast<float>(kMaxOutputSide) / static_cast<float>(longer);
  auto side = [scale](int v) { return std::max(1, static_cast<int>(std::lround(static_cast<float>(v) * scale))); };
  return {side(width), side(height)};
}

RgbImage scale_bgrx_to_rgb(const BgrxFrame& frame, Size out) {
  RgbImage image{out.width, out.height, {}};
  image.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  const float sx = static_cast<float>(frame.width) / static_cast<float>(out.width);
  const float sy = static_cast<float>(frame.height) / static_cast<float>(out.height);

  // Source byte offset of every output column, computed once for all rows.
  std::vector<std::size_t> column_offset(static_cast<std::size_t>(out.width));
  for (int j = 0; j < out.width; ++j) {
    const int x = std::min(static_cast<int>(std::floor((static_cast<float>(j) + 0.5F) * sx)), frame.width - 1);
    column_offset[static_cast<std::size_t>(j)] = static_cast<std::size_t>(x) * 4;
  }

  std::uint8_t* dst = image.pixels.data();
  for (int i = 0; i < out.height; ++i) {
    const int y = std::min(static_cast<int>(std::floor((static_cast<float>(i) + 0.5F) * sy)), frame.height - 1);
    const std::uint8_t* row = frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride;
    for (const std::size_t offset : column_offset) {
      const std::uint8_t* px = row + offset;
      dst[0] = px[2];
      dst[1] = px[1];
      dst[2] = px[0];
      dst += 3;
    }
  }
  return image;
}

}  // namespace movra::capture
