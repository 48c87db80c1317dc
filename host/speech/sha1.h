#pragma once
// SHA-1, only for the WebSocket handshake's Sec-WebSocket-Accept check (RFC 6455 fixes the
// hash); never for anything that needs a secure digest.
#include <array>
#include <cstdint>
#include <string_view>

namespace movra::speech {

std::array<std::uint8_t, 20> sha1(std::string_view data);

}  // namespace movra::speech
