#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace movra::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kMaxFileText = 4096;  // real files are a few hundred bytes

// libsodium must be initialised once before use; it is safe to call again.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits into lines at "\n", dropping a "\r" before it; a final newline ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t max) {
  std::vector<std::uint8_t> out(max);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
  std::memcpy(out.data(), from, N);
}

std::optional<std::string> decode_file_text(std::string_view base64) {
  auto bytes = decode_base64(base64, kMaxFileText);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  if (text.size() > kMaxFileText) return fail("update key: too long");
  auto lines = lines_of(text);
  std::string_view key_line;
  if (lines.size() == 1)
    key_line = lines[0];
  else if (lines.size() == 2 && lines[0].starts_with(kUntrusted))
    key_line = lines[1];
  else
    return fail("update key: not a minisign public key");
  auto bytes = decode_base64(key_line, 64);
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return fail("update key: not a minisign Ed25519 public key");
  PublicKey key;
  copy_into(key.key_id, bytes->data() + 2);
  copy_into(key.key, bytes->data() + 10);
  return key;
}

Result<PublicKey> parse_public_key_base64(std::string_view base64) {
  auto text = decode_file_text(base64);
  if (!text) return fail("update key: not Base64");
  return parse_public_key(*text);
}

Result<Signature> parse_signature(std::string_view text) {
  if (text.size() > kMaxFileText) return fail("signature: too long");
  auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("signature: not a minisign signature with a trusted comment");
  auto sig = decode_base64(lines[1], 128);
  if (!sig || sig->size() != 74) return fail("signature: the signature line is malformed");
  Signature s;
  if ((*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D')) return fail("signature: unknown algorithm");
  s.prehashed = (*sig)[1] == 'D';
  copy_into(s.key_id, sig->data() + 2);
  copy_into(s.signature, sig->data() + 10);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3], 128);
  if (!global || global->size() != 64) return fail("signature: the trusted comment's signature is malformed");
  copy_into(s.global_signature, global->data());
  return s;
}

Result<Signature> parse_signature_base64(std::string_view base64) {
  auto text = decode_file_text(base64);
  if (!text) return fail("signature: not Base64");
  return parse_signature(*text);
}

Verifier::Verifier(Signature signature, PublicKey key) : signature_(std::move(signature)), key_(key) {
  if (sodium_ready() && signature_.prehashed)
    crypto_generichash_init(&hash_state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Verifier::update(std::span<const std::uint8_t> chunk) {
  if (signature_.prehashed)
    crypto_generichash_update(&hash_state_, chunk.data(), chunk.size());
  else
    whole_.insert(whole_.end(), chunk.begin(), chunk.end());
}

Result<Unit> Verifier::finish() {
  if (!sodium_ready()) return fail("Verify: libsodium could not start");
  if (signature_.key_id != key_.key_id) return fail("Verify: the update was signed with a different key");
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> message = whole_;
  if (signature_.prehashed) {
    crypto_generichash_final(&hash_state_, digest.data(), digest.size());
    message = digest;
  }
  if (crypto_sign_verify_detached(signature_.signature.data(), message.data(), message.size(), key_.key.data()) != 0)
    return fail("Verify: the update's signature does not match the downloaded file");
  std::vector<std::uint8_t> global(signature_.signature.begin(), signature_.signature.end());
  global.insert(global.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
  if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(), global.size(), key_.key.data()) !=
      0)
    return fail("Verify: the signature's trusted comment was altered");
  return success;
}

Result<Unit> verify(std::span<const std::uint8_t> file, const Signature& signature, const PublicKey& key) {
  Verifier v(signature, key);
  v.update(file);
  return v.finish();
}

}  // namespace movra::update
