#include "screen/pixel_order.h"

#include <array>
#include <vector>

namespace movra::capture {

BgrxFrame to_bgrx(PixelOrder order, int width, int height, std::size_t stride, std::span<const std::uint8_t> pixels) {
  // Where blue, green and red sit within a source pixel.
  static constexpr std::array<std::array<std::size_t, 3>, 4> kOffsets{{
      {0, 1, 2},  // bgrx
      {2, 1, 0},  // rgbx
      {3, 2, 1},  // xrgb
      {1, 2, 3},  // xbgr
  }};
  const auto& [b, g, r] = kOffsets[static_cast<std::size_t>(order)];
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  std::vector<std::uint8_t> out(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* in = pixels.data() + y * stride;
    std::uint8_t* row = out.data() + y * w * 4;
    for (std::size_t x = 0; x < w; ++x, in += 4, row += 4) {
      row[0] = in[b];
      row[1] = in[g];
      row[2] = in[r];
      row[3] = 0;
    }
  }
  return BgrxFrame::from_vector(width, height, w * 4, std::move(out));
}

}  // namespace movra::capture
