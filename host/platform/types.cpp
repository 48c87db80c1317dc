#include "platform/types.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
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

std::string download_name(std::string_view suggested, int n) {
  constexpr std::size_t kMaxName = 255;
  constexpr std::size_t kMaxExtension = 32;  // longer is not an extension worth keeping
  std::string_view name =
      suggested.substr(suggested.find_last_of('/') == std::string_view::npos ? 0 : suggested.find_last_of('/') + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  auto dot = name.find_last_of('.');
  if (dot == 0 || dot == std::string_view::npos || name.size() - dot > kMaxExtension) dot = name.size();
  std::string_view stem = name.substr(0, dot);
  const std::string_view extension = name.substr(dot);
  const std::string number = n >= 2 ? " (" + std::to_string(n) + ")" : "";
  const std::size_t room = kMaxName - extension.size() - number.size();
  if (stem.size() > room) {
    std::size_t cut = room;
    // Not in the middle of a UTF-8 sequence: back off continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem = stem.substr(0, cut);
  }
  std::string out(stem);
  out += number;
  out += extension;
  return out;
}

LogicalSize clamp_size(LogicalSize size, const Rect& displays) {
  auto side = [](double value, std::int32_t most) {
    const double top = std::max(1.0, static_cast<double>(most));
    return std::isfinite(value) ? std::clamp(value, 1.0, top) : top;
  };
  return {side(size.width, displays.width), side(size.height, displays.height)};
}

LogicalPosition clamp_position(LogicalPosition position, LogicalSize size, const Rect& displays) {
  auto axis = [](double value, double extent, std::int32_t start, std::int32_t length) {
    const double low = start;
    const double high = std::max(low, low + length - std::clamp(extent, 0.0, static_cast<double>(length)));
    return std::isfinite(value) ? std::clamp(value, low, high) : low;
  };
  return {axis(position.x, size.width, displays.x, displays.width),
          axis(position.y, size.height, displays.y, displays.height)};
}

}  // namespace movra::platform
