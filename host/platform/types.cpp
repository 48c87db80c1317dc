#include "platform/types.h"

#include <array>
#include <utility>

namespace movra::platform {

std::optional<Edge> parse_edge(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Edge>, 8> kEdges{{
      {"n", Edge::North},
      {"s", Edge::South},
      {"e", Edge::East},
      {"w", Edge::West},
      {"ne", Edge::NorthEast},
      {"nw", Edge::NorthWest},
      {"se", Edge::SouthEast},
      {"sw", Edge::SouthWest},
  }};
  for (auto [key, edge] : kEdges)
    if (key == name) return edge;
  return std::nullopt;
}

bool is_page_of(std::string_view url, std::string_view origin) {
  return !origin.empty() && url.size() > origin.size() && url.substr(0, origin.size()) == origin &&
         url[origin.size()] == '/';
}

std::optional<Rgba> parse_hex_color(std::string_view text) {
  if (text.empty() || text.front() != '#' || (text.size() != 7 && text.size() != 9)) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<std::uint8_t, 4> v{0, 0, 0, 255};
  for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
    int hi = nibble(text[1 + i * 2]), lo = nibble(text[2 + i * 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    v[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Rgba{v[0], v[1], v[2], v[3]};
}

}  // namespace movra::platform
