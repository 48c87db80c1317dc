// Screencast frames in other byte orders become the BGRX the encoder reads.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "screen/pixel_order.h"

namespace movra::capture {
namespace {

TEST(PixelOrder, ReordersEveryPixelAndDropsRowPadding) {
  // Two pixels, blue 0x10 green 0x20 red 0x30 and blue 0x40 green 0x50 red 0x60, with
  // alpha 0xAA, in each order, over rows padded with 0xEE.
  struct Case {
    PixelOrder order;
    std::array<std::uint8_t, 8> row;
  };
  const Case cases[] = {
      {PixelOrder::bgrx, {0x10, 0x20, 0x30, 0xAA, 0x40, 0x50, 0x60, 0xAA}},
      {PixelOrder::rgbx, {0x30, 0x20, 0x10, 0xAA, 0x60, 0x50, 0x40, 0xAA}},
      {PixelOrder::xrgb, {0xAA, 0x30, 0x20, 0x10, 0xAA, 0x60, 0x50, 0x40}},
      {PixelOrder::xbgr, {0xAA, 0x10, 0x20, 0x30, 0xAA, 0x40, 0x50, 0x60}},
  };
  const std::vector<std::uint8_t> want{0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> source;
    for (int y = 0; y < 2; ++y) {
      source.insert(source.end(), c.row.begin(), c.row.end());
      source.insert(source.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    }
    BgrxFrame frame = to_bgrx(c.order, 2, 2, 12, source);
    ASSERT_EQ(frame.stride, 8u);
    ASSERT_EQ(frame.pixels.size(), 16u);
    for (int y = 0; y < 2; ++y)
      EXPECT_EQ(std::vector<std::uint8_t>(frame.pixels.begin() + y * 8, frame.pixels.begin() + y * 8 + 8), want)
          << static_cast<int>(c.order) << " row " << y;
  }
}

}  // namespace
}  // namespace movra::capture
