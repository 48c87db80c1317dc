#include "common/base64.h"

#include <sodium.h>

namespace movra::capture {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  // The encoded length includes the terminating NUL that libsodium writes.
  const std::size_t encoded_len = sodium_base64_ENCODED_LEN(bytes.size(), kVariant);
  std::string out(encoded_len, '\0');
  sodium_bin2base64(out.data(), encoded_len, bytes.data(), bytes.size(), kVariant);
  out.resize(encoded_len - 1);
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

}  // namespace movra::capture
