// Serialisations of a PCM chunk for the "loopback-audio" event. The front end
// accepts bytes, an array of byte values or Base64; Base64 is what we send (about
// 2.7 times smaller than the JSON array), the array form is kept for measurement.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace movra::capture {

// Base64 text of the little-endian int16 bytes (without JSON quotes).
std::string loopback_payload_base64(std::span<const std::uint8_t> pcm);

// The JSON array text "[12,255,...]", one number per byte.
std::string loopback_payload_json_array(std::span<const std::uint8_t> pcm);

}  // namespace movra::capture
