#pragma once
// Release versions as the updater compares them: "1.0.41" or "v1.0.41", one to four dot-separated
// decimal numbers. Stricter than the release notice's reading: a suffix ("1.0.41-rc1") or a
// number too large to be a real release ("999999999999.0") makes the version invalid, so a bad
// manifest cannot announce an update that would forever count as newer.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace movra::update {

struct Version {
  std::array<unsigned, 4> parts{};  // missing parts are 0
};

std::optional<Version> parse_version(std::string_view text);

// "1.0.41" for both "1.0.41" and "v1.0.41"; empty when invalid.
std::string normalized_version(std::string_view text);

// True when `candidate` is a valid version newer than the valid version `current`.
bool is_newer(std::string_view candidate, std::string_view current);

}  // namespace movra::update
