// Minisign signatures come with the manifest (Base64 of the .minisig); the public key comes
// from the build setting. Both parsers get the same bytes as text and as Base64. What parses
// must write back to the same signature or key, and checking a file chunk by chunk must
// agree with checking it at once.
#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "update/minisign.h"

namespace {

using namespace movra::update;
using movra::Result;

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::string base64(std::string_view text) {
  return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// "\r\n" endings: a trusted comment may itself end in "\r".
std::string signature_file(const Signature& s) {
  std::vector<std::uint8_t> raw{'E', static_cast<std::uint8_t>(s.prehashed ? 'D' : 'd')};
  raw.insert(raw.end(), s.key_id.begin(), s.key_id.end());
  raw.insert(raw.end(), s.signature.begin(), s.signature.end());
  return "untrusted comment: again\r\n" + base64(raw) + "\r\ntrusted comment: " + s.trusted_comment + "\r\n" +
         base64(s.global_signature) + "\r\n";
}

std::string public_key_file(const PublicKey& k) {
  std::vector<std::uint8_t> raw{'E', 'd'};
  raw.insert(raw.end(), k.key_id.begin(), k.key_id.end());
  raw.insert(raw.end(), k.key.begin(), k.key.end());
  return "untrusted comment: again\n" + base64(raw) + "\n";
}

bool same(const Signature& a, const Signature& b) {
  return a.prehashed == b.prehashed && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

bool same(const PublicKey& a, const PublicKey& b) { return a.key_id == b.key_id && a.key == b.key; }

void check_signature(const Result<Signature>& s, std::span<const std::uint8_t> file) {
  if (!s.ok()) return;
  auto again = parse_signature(signature_file(*s));
  FUZZ_CHECK(again.ok() && same(*again, *s));
  auto from_base64 = parse_signature_base64(base64(signature_file(*s)));
  FUZZ_CHECK(from_base64.ok() && same(*from_base64, *s));

  // Any key with the signature's id, so the Ed25519 checks run on the parsed bytes.
  PublicKey key;
  key.key_id = s->key_id;
  for (std::size_t i = 0; i < key.key.size(); ++i) key.key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const bool whole = verify(file, *s, key).ok();
  Verifier chunked(*s, key);
  for (std::size_t at = 0; at < file.size(); at += 7)
    chunked.update(file.subspan(at, std::min<std::size_t>(7, file.size() - at)));
  FUZZ_CHECK(chunked.finish().ok() == whole);
}

void check_key(const Result<PublicKey>& k) {
  if (!k.ok()) return;
  auto again = parse_public_key(public_key_file(*k));
  FUZZ_CHECK(again.ok() && same(*again, *k));
  auto from_base64 = parse_public_key_base64(base64(public_key_file(*k)));
  FUZZ_CHECK(from_base64.ok() && same(*from_base64, *k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (sodium_init() < 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span file(data, size);
  check_signature(parse_signature(text), file);
  check_signature(parse_signature_base64(text), file);
  check_key(parse_public_key(text));
  check_key(parse_public_key_base64(text));
  return 0;
}
