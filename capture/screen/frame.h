#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace movra::capture {

// A grabbed screen: rows top to bottom, 4 bytes per pixel in the order blue,
// green, red, ignored (what both GDI's 32-bit DIB and X11's 24/32-bit visuals give).
// `storage` keeps the pixels alive, which lets a backend hand over its
// shared-memory mapping without a copy.
struct BgrxFrame {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes per row, at least width * 4
  std::span<const std::uint8_t> pixels;
  std::shared_ptr<const void> storage;

  static BgrxFrame from_vector(int width, int height, std::size_t stride, std::vector<std::uint8_t> bytes) {
    auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return {width, height, stride, std::span<const std::uint8_t>(*owned), owned};
  }
};

// Tightly packed red, green, blue, rows top to bottom.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace movra::capture
