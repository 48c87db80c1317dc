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

// The arguments without that URL and its pieces: what a restart starts with. The sign-in it
// carried was used when this copy started (its refresh token is spent), so handing it over
// again would sign the restarted copy out.
std::vector<std::string> without_deep_link(const std::vector<std::string>& args);

}  // namespace movra
