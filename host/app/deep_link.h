#pragma once
// Rejoining and recognising movra:// URLs handed over on a command line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movra {

inline constexpr std::string_view kSchemePrefix = "movra://";

// The first argument that begins with "movra://" (case-sensitive), followed by the
// "&"-joined query pieces that a shell or the OS split into separate arguments.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args);

}  // namespace movra
