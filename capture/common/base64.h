// Standard Base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks), shared by the
// screenshot data URL and the loopback event payload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movra::capture {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict decoding (no whitespace); nullopt on malformed input.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace movra::capture
