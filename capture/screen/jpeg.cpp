#include "screen/jpeg.h"

#include <turbojpeg.h>

#include <memory>

namespace movra::capture {
namespace {

struct CompressorCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct JpegBufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

Result<std::vector<std::uint8_t>> encode_jpeg(const RgbImage& image) {
  std::unique_ptr<void, CompressorCloser> compressor(tjInitCompress());
  if (!compressor) return fail(std::string("JPEG encoding failed: ") + tjGetErrorStr2(nullptr));

  // A preallocated buffer that turbojpeg may still grow, so a busy screen that
  // needs more than the reserve is not an error.
  std::unique_ptr<unsigned char, JpegBufferFree> buffer(tjAlloc(static_cast<int>(kJpegReserveBytes)));
  unsigned char* raw = buffer.release();
  unsigned long size = raw != nullptr ? kJpegReserveBytes : 0;
  const int rc = tjCompress2(compressor.get(), image.pixels.data(), image.width, image.width * 3, image.height,
                             TJPF_RGB, &raw, &size, TJSAMP_444, kJpegQuality, TJFLAG_ACCURATEDCT);
  buffer.reset(raw);
  if (rc != 0) return fail(std::string("JPEG encoding failed: ") + tjGetErrorStr2(compressor.get()));
  return std::vector<std::uint8_t>(raw, raw + size);
}

}  // namespace movra::capture
