#pragma once
// Minisign signatures, checked with libsodium (Ed25519):
//   public key file:  "untrusted comment: ..." / Base64("Ed" | key id (8) | public key (32))
//   signature file:   "untrusted comment: ..." / Base64(alg (2) | key id (8) | signature (64))
//                     "trusted comment: <text>" / Base64(global signature (64))
// The algorithm is "Ed" (the signature covers the file itself, minisign -l) or "ED" (it covers
// the file's BLAKE2b-512 hash, minisign's default). The global signature covers the signature
// followed by the trusted comment, so that comment cannot be swapped either. Parsing and
// verification are pure functions over bytes.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace movra::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": over BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The public-key file's text, or its key line alone.
Result<PublicKey> parse_public_key(std::string_view text);
// The build setting's form: Base64 of the public-key file.
Result<PublicKey> parse_public_key_base64(std::string_view base64);

// The signature file's text (four lines).
Result<Signature> parse_signature(std::string_view text);
// The manifest's form: Base64 of the signature file.
Result<Signature> parse_signature_base64(std::string_view base64);

// Checks a file as it arrives, chunk by chunk; a prehashed signature needs no copy of it.
class Verifier {
 public:
  Verifier(Signature signature, PublicKey key);
  void update(std::span<const std::uint8_t> chunk);
  // Success only when the key ids match and both the file's and the global signature hold.
  Result<Unit> finish();

 private:
  Signature signature_;
  PublicKey key_;
  crypto_generichash_state hash_state_{};
  std::vector<std::uint8_t> whole_;  // the legacy form signs the file itself
};

// The whole file at once.
Result<Unit> verify(std::span<const std::uint8_t> file, const Signature& signature, const PublicKey& key);

}  // namespace movra::update
