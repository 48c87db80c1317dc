#include "loopback/payload.h"

#include <charconv>

#include "common/base64.h"

namespace movra::capture {

std::string loopback_payload_base64(std::span<const std::uint8_t> pcm) { return base64_encode(pcm); }

std::string loopback_payload_json_array(std::span<const std::uint8_t> pcm) {
  std::string out;
  out.reserve(pcm.size() * 4 + 2);
  out.push_back('[');
  char digits[4];
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    if (i != 0) out.push_back(',');
    const auto end = std::to_chars(digits, digits + sizeof digits, pcm[i]).ptr;
    out.append(digits, end);
  }
  out.push_back(']');
  return out;
}

}  // namespace movra::capture
