#include <gtest/gtest.h>

#include "platform/types.h"

namespace movra::platform {
namespace {

TEST(ParseEdge, KnowsTheEightDirections) {
  EXPECT_EQ(parse_edge("n"), Edge::North);
  EXPECT_EQ(parse_edge("se"), Edge::SouthEast);
  EXPECT_EQ(parse_edge("sw"), Edge::SouthWest);
  for (std::string_view bad : {"", "N", "north", "nn", "x"}) EXPECT_FALSE(parse_edge(bad)) << bad;
}

TEST(ParseHexColor, ReadsRgbaAndRgb) {
  auto c = parse_hex_color("#00000000");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->a, 0);
  auto d = parse_hex_color("#Ff8001");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->r, 255);
  EXPECT_EQ(d->g, 128);
  EXPECT_EQ(d->b, 1);
  EXPECT_EQ(d->a, 255);
  for (std::string_view bad : {"", "#", "000000", "#00000", "#0000000g", "#000000000"})
    EXPECT_FALSE(parse_hex_color(bad)) << bad;
}

TEST(IsPageOf, NeedsTheExactOriginThenAPath) {
  const std::string origin = "movra-app://localhost";
  EXPECT_TRUE(is_page_of("movra-app://localhost/desktop?overlay=overlay", origin));
  EXPECT_TRUE(is_page_of("movra-app://localhost/", origin));
  for (std::string_view bad : {"movra-app://localhost", "movra-app://localhost.evil/desktop",
                               "movra-app://localhost:80/x", "https://movra-app://localhost/", "about:blank", ""})
    EXPECT_FALSE(is_page_of(bad, origin)) << bad;
  EXPECT_FALSE(is_page_of("anything/", ""));
}

}  // namespace
}  // namespace movra::platform
