#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movra::capture {
namespace {

struct Vector {
  std::string plain;
  std::string encoded;
};

class Base64Vectors : public ::testing::TestWithParam<Vector> {};

// RFC 4648 section 10, plus bytes that need "+" and "/".
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors,
                         ::testing::Values(Vector{"", ""}, Vector{"f", "Zg=="}, Vector{"fo", "Zm8="},
                                           Vector{"foo", "Zm9v"}, Vector{"foob", "Zm9vYg=="},
                                           Vector{"fooba", "Zm9vYmE="}, Vector{"foobar", "Zm9vYmFy"},
                                           Vector{"\xfb\xff\xbf", "+/+/"}));

TEST_P(Base64Vectors, EncodesWithStandardAlphabetAndPaddingAndDecodesBack) {
  const auto& [plain, encoded] = GetParam();
  const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
  EXPECT_EQ(base64_encode(bytes), encoded);
  const auto decoded = base64_decode(encoded);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, bytes);
}

TEST(Base64, LongInputHasNoLineBreaks) {
  const std::vector<std::uint8_t> bytes(4096, 0xAB);
  EXPECT_EQ(base64_encode(bytes).find('\n'), std::string::npos);
}

TEST(Base64, RejectsMalformedText) {
  EXPECT_FALSE(base64_decode("Zm9v!").has_value());
  EXPECT_FALSE(base64_decode("Zm9").has_value());
}

}  // namespace
}  // namespace movra::capture
