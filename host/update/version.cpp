#include "update/version.h"

namespace movra::update {

namespace {
constexpr std::size_t kMaxDigits = 9;  // fits an unsigned; no release gets near it
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  Version v;
  std::size_t part = 0;
  while (true) {
    if (part == v.parts.size()) return std::nullopt;
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      if (digits == kMaxDigits) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    v.parts[part++] = value;
    text.remove_prefix(digits);
    if (text.empty()) return v;
    if (text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
  }
}

std::string normalized_version(std::string_view text) {
  if (!parse_version(text)) return {};
  if (text.front() == 'v' || text.front() == 'V') text.remove_prefix(1);
  return std::string(text);
}

bool is_newer(std::string_view candidate, std::string_view current) {
  auto a = parse_version(candidate);
  auto b = parse_version(current);
  return a && b && a->parts > b->parts;
}

}  // namespace movra::update
