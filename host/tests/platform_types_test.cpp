#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

TEST(ClampGeometry, KeepsWhatAPageAsksForOnTheDisplays) {
  const Rect displays{0, 0, 3840, 1080};  // two monitors side by side
  struct SizeRow {
    LogicalSize asked, kept;
  };
  for (const SizeRow& row :
       {SizeRow{{1040, 560}, {1040, 560}}, SizeRow{{1e9, 1e9}, {3840, 1080}}, SizeRow{{-400, 0}, {1, 1}},
        SizeRow{{0.5, 1e308}, {1, 1080}}, SizeRow{{std::nan(""), 300}, {3840, 300}}}) {
    auto kept = clamp_size(row.asked, displays);
    EXPECT_EQ(kept.width, row.kept.width) << row.asked.width;
    EXPECT_EQ(kept.height, row.kept.height) << row.asked.height;
  }
  struct PositionRow {
    LogicalPosition asked;
    LogicalSize size;
    LogicalPosition kept;
  };
  for (const PositionRow& row :
       {PositionRow{{440, 260}, {1040, 560}, {440, 260}},
        PositionRow{{2500, 100}, {1040, 560}, {2500, 100}},  // on the second monitor
        PositionRow{{1e15, -1e15}, {1040, 560}, {2800, 0}}, PositionRow{{-50, 900}, {1040, 560}, {0, 520}},
        PositionRow{{100, 100}, {5000, 2000}, {0, 0}}}) {
    auto kept = clamp_position(row.asked, row.size, displays);
    EXPECT_EQ(kept.x, row.kept.x) << row.asked.x;
    EXPECT_EQ(kept.y, row.kept.y) << row.asked.y;
  }
  EXPECT_EQ(clamp_position({10, 10}, {100, 100}, Rect{-1920, 0, 3840, 1080}).x, 10);
}

TEST(DownloadName, NumbersAndShortensKeepingTheExtension) {
  struct Row {
    std::string suggested;
    int n;
    std::string name;
  };
  const std::string long_stem(300, 'a');
  const std::string accented = std::string(250, 'b') + "\xC3\xA9\xC3\xA9.pdf";  // the cut falls inside "é"
  for (const Row& row : std::vector<Row>{
           {"Session.pdf", 1, "Session.pdf"},
           {"Session.pdf", 2, "Session (2).pdf"},
           {"../../etc/passwd", 1, "passwd"},
           {"", 1, "download"},
           {"..", 3, "download (3)"},
           {".profile", 1, ".profile"},
           {long_stem + ".pdf", 1, std::string(251, 'a') + ".pdf"},
           {long_stem + ".pdf", 12, std::string(246, 'a') + " (12).pdf"},
           {"name." + std::string(40, 'x'), 1, ("name." + std::string(40, 'x'))},
           {accented, 1, std::string(250, 'b') + ".pdf"},
       }) {
    const std::string name = download_name(row.suggested, row.n);
    EXPECT_EQ(name, row.name) << row.suggested.substr(0, 40);
    EXPECT_LE(name.size(), 255u);
  }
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
