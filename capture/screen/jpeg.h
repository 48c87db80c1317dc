#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "screen/frame.h"

namespace movra::capture {

inline constexpr int kJpegQuality = 82;
// Reserved up front; a 1280x720 screen at quality 82 usually fits.
inline constexpr std::size_t kJpegReserveBytes = 160 * 1024;

// Baseline JFIF, YCbCr without chroma subsampling, standard tables scaled for
// quality 82, accurate integer DCT. Errors carry the encoder's own text.
Result<std::vector<std::uint8_t>> encode_jpeg(const RgbImage& image);

}  // namespace movra::capture
