#include "screen/screenshot.h"

#include "common/base64.h"
#include "screen/jpeg.h"
#include "screen/scale.h"

namespace movra::capture {

std::string jpeg_data_url(std::span<const std::uint8_t> jpeg) {
  std::string url(kJpegDataUrlPrefix);
  url += base64_encode(jpeg);
  return url;
}

Result<std::string> encode_screenshot(const BgrxFrame& frame) {
  const bool covered =
      frame.stride >= static_cast<std::size_t>(frame.width) * 4 &&
      frame.pixels.size() >= frame.stride * static_cast<std::size_t>(frame.height > 0 ? frame.height - 1 : 0) +
                                 static_cast<std::size_t>(frame.width) * 4;
  if (frame.width <= 0 || frame.height <= 0 || !covered) return fail("Invalid screen size");
  const RgbImage image = scale_bgrx_to_rgb(frame, output_size(frame.width, frame.height));
  auto jpeg = encode_jpeg(image);
  if (!jpeg) return fail(jpeg.error());
  return jpeg_data_url(jpeg.value());
}

}  // namespace movra::capture
