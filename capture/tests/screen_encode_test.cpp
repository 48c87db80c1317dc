// The pure screenshot path: output size, nearest-neighbour scaling with colour
// reordering, and the JPEG's structure read back from its bytes.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/base64.h"
#include "screen/jpeg.h"
#include "screen/scale.h"
#include "screen/screenshot.h"

namespace movra::capture {
namespace {

BgrxFrame solid_frame(int width, int height, std::array<std::uint8_t, 4> bgrx, std::size_t padding = 0) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4 + padding;
  std::vector<std::uint8_t> bytes(stride * static_cast<std::size_t>(height), 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) std::copy(bgrx.begin(), bgrx.end(), bytes.begin() + y * stride + x * 4);
  }
  return BgrxFrame::from_vector(width, height, stride, std::move(bytes));
}

// Every pixel names its own column (blue, green) and row (red, low byte).
BgrxFrame coordinate_frame(int width, int height, std::size_t padding = 0) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4 + padding;
  std::vector<std::uint8_t> bytes(stride * static_cast<std::size_t>(height), 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = bytes.data() + y * stride + x * 4;
      px[0] = static_cast<std::uint8_t>(x & 0xFF);
      px[1] = static_cast<std::uint8_t>(x >> 8);
      px[2] = static_cast<std::uint8_t>(y & 0xFF);
      px[3] = 0x55;
    }
  }
  return BgrxFrame::from_vector(width, height, stride, std::move(bytes));
}

int source_column(const RgbImage& image, int i, int j) {
  const std::uint8_t* px = image.pixels.data() + (static_cast<std::size_t>(i) * image.width + j) * 3;
  return px[2] | (px[1] << 8);  // blue and green came out in bytes 2 and 1
}
int source_row_low(const RgbImage& image, int i, int j) {
  return image.pixels[(static_cast<std::size_t>(i) * image.width + j) * 3];
}

// --- Output size -------------------------------------------------------------

struct SizeCase {
  Size in;
  Size out;
};

class OutputSize : public ::testing::TestWithParam<SizeCase> {};

INSTANTIATE_TEST_SUITE_P(Displays, OutputSize,
                         ::testing::Values(SizeCase{{1920, 1080}, {1280, 720}}, SizeCase{{2560, 1440}, {1280, 720}},
                                           SizeCase{{1280, 1024}, {1280, 1024}}, SizeCase{{1080, 1920}, {720, 1280}},
                                           SizeCase{{3000, 1}, {1280, 1}}, SizeCase{{1, 3000}, {1, 1280}},
                                           SizeCase{{1366, 768}, {1280, 720}}, SizeCase{{3840, 1600}, {1280, 533}},
                                           SizeCase{{1, 1}, {1, 1}}));

TEST_P(OutputSize, CapsTheLongerSideAt1280) {
  EXPECT_EQ(output_size(GetParam().in.width, GetParam().in.height), GetParam().out);
}

// --- Scaling -----------------------------------------------------------------

TEST(Scale, ReordersBlueGreenRedToRedGreenBlue) {
  const auto blue = scale_bgrx_to_rgb(solid_frame(4, 2, {255, 0, 0, 0}), {4, 2});
  for (std::size_t p = 0; p < blue.pixels.size(); p += 3) {
    ASSERT_EQ((std::array{blue.pixels[p], blue.pixels[p + 1], blue.pixels[p + 2]}),
              (std::array<std::uint8_t, 3>{0, 0, 255}));
  }
  const auto mixed = scale_bgrx_to_rgb(solid_frame(1, 1, {1, 2, 3, 4}), {1, 1});
  EXPECT_EQ(mixed.pixels, (std::vector<std::uint8_t>{3, 2, 1}));
}

struct SampleCase {
  Size in;
  std::vector<std::array<int, 4>> picks;  // output row, output column -> source row, column
};

class NearestNeighbour : public ::testing::TestWithParam<SampleCase> {};

// Source index = floor((output index + 0.5) * source / output), kept inside the source.
INSTANTIATE_TEST_SUITE_P(
    Displays, NearestNeighbour,
    ::testing::Values(SampleCase{{1920, 1080}, {{0, 0, 0, 0}, {1, 1, 2, 2}, {2, 2, 3, 3}, {719, 1279, 1079, 1919}}},
                      SampleCase{{2560, 1440}, {{0, 0, 1, 1}, {719, 1279, 1439, 2559}}},
                      SampleCase{{3000, 1}, {{0, 0, 0, 1}, {0, 1, 0, 3}, {0, 1279, 0, 2998}}},
                      SampleCase{{1080, 1920}, {{0, 0, 0, 0}, {1279, 719, 1919, 1079}}},
                      SampleCase{{300, 200}, {{0, 0, 0, 0}, {199, 299, 199, 299}, {57, 123, 57, 123}}}));

TEST_P(NearestNeighbour, PicksThePixelUnderEachOutputCentre) {
  const Size in = GetParam().in;
  const auto frame = coordinate_frame(in.width, in.height, 12);  // padded rows
  const auto image = scale_bgrx_to_rgb(frame, output_size(in.width, in.height));
  for (const auto& [i, j, y, x] : GetParam().picks) {
    EXPECT_EQ(source_column(image, i, j), x) << "output " << i << "," << j;
    EXPECT_EQ(source_row_low(image, i, j), y & 0xFF) << "output " << i << "," << j;
  }
}

// --- JPEG bytes --------------------------------------------------------------

// Annex K tables in natural (row-major) order.
constexpr std::array<int, 64> kLuma = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChroma = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                         24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr std::array<int, 64> kZigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::vector<int> quality82_zigzag(const std::array<int, 64>& natural) {
  std::vector<int> out;
  for (const int index : kZigzag) out.push_back(std::clamp((natural[index] * 36 + 50) / 100, 1, 255));
  return out;
}

struct JpegInfo {
  std::vector<int> frame_markers;  // SOFn markers seen
  bool jfif = false;
  std::map<int, std::vector<int>> quant;  // table id -> 64 entries as stored (zigzag)
  int precision = 0, height = 0, width = 0;
  std::vector<std::array<int, 3>> components;  // id, sampling byte, table id
  int huffman_tables = 0;
  bool ends_with_eoi = false;
};

// Walks the marker segments up to the start of scan.
JpegInfo parse_jpeg(const std::vector<std::uint8_t>& b) {
  JpegInfo info;
  info.ends_with_eoi = b.size() >= 4 && b[b.size() - 2] == 0xFF && b.back() == 0xD9;
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return info;
  std::size_t p = 2;
  while (p + 4 <= b.size() && b[p] == 0xFF) {
    const int marker = b[p + 1];
    const std::size_t len = (b[p + 2] << 8) | b[p + 3];
    const std::size_t body = p + 4;
    if (marker == 0xE0 && len >= 7)
      info.jfif = std::string(b.begin() + body, b.begin() + body + 5) == std::string("JFIF\0", 5);
    if (marker == 0xDB) {
      for (std::size_t q = body; q + 65 <= p + 2 + len; q += 65) {
        EXPECT_EQ(b[q] >> 4, 0) << "8-bit quantisation entries";
        info.quant[b[q] & 0x0F] = std::vector<int>(b.begin() + q + 1, b.begin() + q + 65);
      }
    }
    if (marker == 0xC4) ++info.huffman_tables;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      info.frame_markers.push_back(marker);
      info.precision = b[body];
      info.height = (b[body + 1] << 8) | b[body + 2];
      info.width = (b[body + 3] << 8) | b[body + 4];
      for (int c = 0; c < b[body + 5]; ++c) {
        const std::size_t at = body + 6 + 3 * c;
        info.components.push_back({b[at], b[at + 1], b[at + 2]});
      }
    }
    if (marker == 0xDA) break;
    p += 2 + len;
  }
  return info;
}

std::vector<std::uint8_t> decode_data_url(const std::string& url) {
  EXPECT_EQ(url.rfind(kJpegDataUrlPrefix, 0), 0U);
  const auto bytes = base64_decode(std::string_view(url).substr(kJpegDataUrlPrefix.size()));
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(std::vector<std::uint8_t>{});
}

TEST(Jpeg, IsBaselineJfifWithoutSubsamplingAndQuality82Tables) {
  // Some structure so the encoder has real work; the tables do not depend on content.
  RgbImage image{64, 48, {}};
  for (int i = 0; i < 64 * 48 * 3; ++i) image.pixels.push_back(static_cast<std::uint8_t>((i * 37) ^ (i >> 5)));
  const auto jpeg = encode_jpeg(image);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error();
  const JpegInfo info = parse_jpeg(jpeg.value());

  EXPECT_EQ(info.frame_markers, std::vector<int>{0xC0}) << "exactly one SOF0, no progressive/extended frame";
  EXPECT_TRUE(info.jfif);
  EXPECT_TRUE(info.ends_with_eoi);
  EXPECT_EQ(info.precision, 8);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.components, (std::vector<std::array<int, 3>>{{1, 0x11, 0}, {2, 0x11, 1}, {3, 0x11, 1}}));
  EXPECT_GE(info.huffman_tables, 1);
  ASSERT_EQ(info.quant.size(), 2U);
  EXPECT_EQ(info.quant.at(0), quality82_zigzag(kLuma));
  EXPECT_EQ(info.quant.at(1), quality82_zigzag(kChroma));
  // The figures measured with the reference encoder: luma row 1 in natural order.
  EXPECT_EQ((std::vector<int>(info.quant.at(0).begin(), info.quant.at(0).begin() + 3)), (std::vector<int>{6, 4, 4}));
}

TEST(Jpeg, EncoderErrorsComeBackAsText) {
  const RgbImage empty{0, 0, {}};
  const auto jpeg = encode_jpeg(empty);
  ASSERT_FALSE(jpeg.ok());
  EXPECT_EQ(jpeg.error().rfind("JPEG encoding failed: ", 0), 0U) << jpeg.error();
  EXPECT_GT(jpeg.error().size(), std::string("JPEG encoding failed: ").size());
}

// --- Whole pipeline ----------------------------------------------------------

struct PipelineCase {
  Size in;
  Size jpeg;
};

class Screenshot : public ::testing::TestWithParam<PipelineCase> {};

INSTANTIATE_TEST_SUITE_P(Displays, Screenshot,
                         ::testing::Values(PipelineCase{{1920, 1080}, {1280, 720}}, PipelineCase{{3000, 1}, {1280, 1}},
                                           PipelineCase{{1080, 1920}, {720, 1280}},
                                           PipelineCase{{1280, 1024}, {1280, 1024}}));

TEST_P(Screenshot, BlueScreenBecomesABlueJpegDataUrlOfTheOutputSize) {
  const Size in = GetParam().in;
  const auto url = encode_screenshot(solid_frame(in.width, in.height, {255, 0, 0, 0}, 8));
  ASSERT_TRUE(url.ok()) << url.error();
  const auto jpeg = decode_data_url(url.value());
  ASSERT_GE(jpeg.size(), 4U);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg.back(), 0xD9);

  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  ASSERT_EQ(tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace), 0);
  EXPECT_EQ((Size{width, height}), GetParam().jpeg);
  EXPECT_EQ(subsampling, TJSAMP_444);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  ASSERT_EQ(tjDecompress2(decoder, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0), 0);
  tjDestroy(decoder);
  const std::size_t centre = (static_cast<std::size_t>(height / 2) * width + width / 2) * 3;
  EXPECT_LE(rgb[centre], 3);
  EXPECT_LE(rgb[centre + 1], 3);
  EXPECT_GE(rgb[centre + 2], 250);
}

struct BadFrame {
  const char* name;
  BgrxFrame frame;
};

class ScreenshotBadFrame : public ::testing::TestWithParam<BadFrame> {};

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenshotBadFrame,
                         ::testing::Values(BadFrame{"ZeroByZero", BgrxFrame::from_vector(0, 0, 0, {})},
                                           BadFrame{"NegativeHeight",
                                                    BgrxFrame::from_vector(10, -1, 40, std::vector<std::uint8_t>(40))},
                                           BadFrame{"BufferShorterThanSize",
                                                    BgrxFrame::from_vector(10, 10, 40, std::vector<std::uint8_t>(399))},
                                           BadFrame{"StrideShorterThanRow",
                                                    BgrxFrame::from_vector(10, 1, 36, std::vector<std::uint8_t>(40))}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ScreenshotBadFrame, IsRefusedAsInvalidScreenSize) {
  const auto url = encode_screenshot(GetParam().frame);
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), "Invalid screen size");
}

}  // namespace
}  // namespace movra::capture
