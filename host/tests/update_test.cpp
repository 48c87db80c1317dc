// The updater's pure checks: version rule, manifest, minisign signatures. The minisign
// fixtures in data/minisign were made with Debian's minisign 0.11:
//   minisign -G -W -p trusted.pub -s trusted.key   (and other.pub for a second key)
//   minisign -S    -s trusted.key -m installer.bin -x prehashed.minisig -t "movra 1.0.41 linux-x86_64"
//   minisign -S -l -s trusted.key -m installer.bin -x legacy.minisig    -t "movra 1.0.41 linux-x86_64 legacy"
//   minisign -S    -s other.key   -m installer.bin -x other-key.minisig -t "movra 1.0.41 linux-x86_64"
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "update/manifest.h"
#include "update/minisign.h"
#include "update/version.h"

namespace movra::update {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MOVRA_UPDATE_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string base64(std::string_view text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(UpdateVersion, NewerOnlyForValidReleaseVersions) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  for (const auto& c : std::vector<Case>{
           {"1.0.41", "1.0.40", true},
           {"v1.1", "1.0.9", true},
           {"V2", "1.9.9.9", true},
           {"1.0.40", "1.0.40", false},
           {"1.0", "1.0.0", false},
           {"1.0.39", "1.0.40", false},
           {"1.0.100", "1.0.99", true},  // numbers, not text
           {"1.0.41-rc1", "1.0.40", false},
           {"999999999999.0", "1.0.40", false},
           {"1.0.41.1.1", "1.0.40", false},  // five parts
           {"", "1.0.40", false},
           {"1..41", "1.0.40", false},
           {"1.0.41.", "1.0.40", false},
           {" 1.0.41", "1.0.40", false},
           {"1.x", "1.0", false},
           {"1.0.41", "garbage", false},
       }) {
    EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " against " << c.current;
  }
  EXPECT_EQ(normalized_version("v1.0.41"), "1.0.41");
  EXPECT_EQ(normalized_version("1.0.41-rc1"), "");
}

constexpr const char* kGood = R"({"version":"v1.0.41","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z",
  "platforms":{"linux-x86_64":{"url":"https://movra.example/downloads/movra_1.0.41_amd64.deb","signature":"c2ln"},
               "windows-x86_64":{"url":"https://movra.example/w.exe","signature":"c2ln"}}})";

TEST(UpdateManifest, TakesThisPlatformsEntry) {
  auto r = parse_manifest(kGood, "linux-x86_64");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->version, "1.0.41");
  EXPECT_EQ(r->notes, "Fixes");
  EXPECT_EQ(r->date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(r->url, "https://movra.example/downloads/movra_1.0.41_amd64.deb");
  EXPECT_EQ(r->signature, "c2ln");
}

TEST(UpdateManifest, RefusesWhatIsNotAManifestForThisPlatform) {
  const std::string huge = R"({"version":"1.0.41","notes":")" + std::string(kMaxManifestBytes, 'x') + R"("})";
  struct Case {
    std::string body;
    ManifestError kind;
    const char* message;
  };
  auto with_entry = [](const std::string& entry, const char* version = "1.0.41") {
    return std::string(R"({"version":")") + version + R"(","platforms":{"linux-x86_64":)" + entry + "}}";
  };
  for (const auto& c : std::vector<Case>{
           {R"({"version":"1.0.41","platforms":{"windows-x86_64":{"url":"https://a/b","signature":"c2ln"}}})",
            ManifestError::NoPlatform, "no entry for linux-x86_64"},
           {"<html>Not found</html>", ManifestError::Invalid, "not a JSON object"},
           {"", ManifestError::Invalid, "not a JSON object"},
           {"[1,2]", ManifestError::Invalid, "not a JSON object"},
           {R"({"platforms":{}})", ManifestError::Invalid, "no version"},
           {R"({"version":1.041,"platforms":{}})", ManifestError::Invalid, "no version"},
           {with_entry(R"({"url":"https://a/b","signature":"c2ln"})", "1.0.41-rc1"), ManifestError::Invalid,
            "not a release version: 1.0.41-rc1"},
           {with_entry(R"({"url":"https://a/b","signature":"c2ln"})", "999999999999.0"), ManifestError::Invalid,
            "not a release version"},
           {R"({"version":"1.0.41"})", ManifestError::Invalid, "no platforms"},
           {with_entry(R"("https://a/b")"), ManifestError::Invalid, "is not an object"},
           {with_entry(R"({"url":"file:///etc/shadow","signature":"c2ln"})"), ManifestError::Invalid,
            "url is not http(s)"},
           {with_entry(R"({"url":"ftp://a/b","signature":"c2ln"})"), ManifestError::Invalid, "url is not http(s)"},
           {with_entry(R"({"url":"https://","signature":"c2ln"})"), ManifestError::Invalid, "url is not http(s)"},
           {with_entry(R"({"signature":"c2ln"})"), ManifestError::Invalid, "url is not http(s)"},
           {with_entry(R"({"url":"https://a/b"})"), ManifestError::Invalid, "no signature"},
           {huge, ManifestError::Invalid, "larger than"},
       }) {
    auto r = parse_manifest(c.body, "linux-x86_64");
    ASSERT_FALSE(r.ok()) << c.body.substr(0, 80);
    EXPECT_EQ(r.error().kind, c.kind) << c.body.substr(0, 80);
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
}

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    auto k = parse_public_key(fixture("trusted.pub"));
    ASSERT_TRUE(k.ok()) << k.error();
    key = *k;
    file = bytes(fixture("installer.bin"));
    ASSERT_FALSE(file.empty());
  }
  Result<Unit> check(std::span<const std::uint8_t> data, const std::string& signature_text) {
    auto s = parse_signature(signature_text);
    if (!s) return Error{s.error()};
    return verify(data, *s, key);
  }
  PublicKey key;
  std::vector<std::uint8_t> file;
};

TEST_F(Minisign, SignaturesOfTheMinisignToolVerifyInBothModes) {
  for (const char* name : {"prehashed.minisig", "legacy.minisig"}) {
    auto r = check(file, fixture(name));
    EXPECT_TRUE(r.ok()) << name << ": " << r.error();
  }
  auto s = parse_signature(fixture("prehashed.minisig"));
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->prehashed);
  EXPECT_EQ(s->trusted_comment, "movra 1.0.41 linux-x86_64");
  EXPECT_FALSE(parse_signature(fixture("legacy.minisig"))->prehashed);

  // The build setting's and the manifest's forms: Base64 of the whole files.
  auto from_setting = parse_public_key_base64(base64(fixture("trusted.pub")));
  ASSERT_TRUE(from_setting.ok()) << from_setting.error();
  EXPECT_EQ(base64(fixture("trusted.pub")).size(), 152U);
  auto from_manifest = parse_signature_base64(base64(fixture("prehashed.minisig")));
  ASSERT_TRUE(from_manifest.ok()) << from_manifest.error();
  EXPECT_TRUE(verify(file, *from_manifest, *from_setting).ok());

  // Chunk by chunk, as a download arrives, in both modes.
  for (const char* name : {"prehashed.minisig", "legacy.minisig"}) {
    Verifier v(*parse_signature(fixture(name)), key);
    for (std::size_t at = 0; at < file.size(); at += 5)
      v.update(std::span(file).subspan(at, std::min<std::size_t>(5, file.size() - at)));
    EXPECT_TRUE(v.finish().ok()) << name;
  }
}

TEST_F(Minisign, EveryAlteredFileSignatureOrKeyIsRefused) {
  const std::string prehashed = fixture("prehashed.minisig");
  const std::string legacy = fixture("legacy.minisig");
  auto line = [](const std::string& text, int n) {
    std::istringstream in(text);
    std::string l;
    for (int i = 0; i <= n; ++i) std::getline(in, l);
    return l;
  };
  auto replace_line = [&](const std::string& text, int n, const std::string& with) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += (i == n ? with : line(text, i)) + "\n";
    return out;
  };
  // The signature line re-encoded with one byte changed at `at`.
  auto flip_signature_byte = [&](const std::string& text, std::size_t at) {
    std::string b64 = line(text, 1);
    std::vector<unsigned char> raw(74);
    std::size_t len = 0;
    sodium_base642bin(raw.data(), raw.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    raw[at] ^= 0x01;
    return replace_line(text, 1, base64(std::string(raw.begin(), raw.end())));
  };
  // The other key's signature carrying the trusted key's id.
  auto other_with_our_id = [&] {
    std::string b64 = line(fixture("other-key.minisig"), 1);
    std::vector<unsigned char> raw(74);
    std::size_t len = 0;
    sodium_base642bin(raw.data(), raw.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    std::copy(key.key_id.begin(), key.key_id.end(), raw.begin() + 2);
    return replace_line(fixture("other-key.minisig"), 1, base64(std::string(raw.begin(), raw.end())));
  }();
  std::vector<std::uint8_t> tampered = file;
  tampered[3] ^= 0x20;
  std::vector<std::uint8_t> longer = file;
  longer.push_back('\n');
  std::vector<std::uint8_t> shorter(file.begin(), file.end() - 1);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::string signature;
    const char* error;
  };
  for (const auto& c : std::vector<Case>{
           {"tampered file (prehashed)", tampered, prehashed, "does not match the downloaded file"},
           {"tampered file (legacy)", tampered, legacy, "does not match the downloaded file"},
           {"a byte more", longer, prehashed, "does not match the downloaded file"},
           {"a byte less", shorter, legacy, "does not match the downloaded file"},
           {"empty file", {}, prehashed, "does not match the downloaded file"},
           {"tampered signature", file, flip_signature_byte(prehashed, 40), "does not match the downloaded file"},
           {"prehashed flag switched", file, flip_signature_byte(prehashed, 1), "unknown algorithm"},
           {"legacy claimed for a prehashed signature", file,
            [&] {
              std::string b64 = line(prehashed, 1);
              b64[1] = 'W';  // "RU" (ED) to "RW" (Ed)
              return replace_line(prehashed, 1, b64);
            }(),
            "does not match the downloaded file"},
           {"another key", file, fixture("other-key.minisig"), "signed with a different key"},
           {"another key with our key id", file, other_with_our_id, "does not match the downloaded file"},
           {"trusted comment altered", file, replace_line(prehashed, 2, "trusted comment: movra 9.9.9 linux-x86_64"),
            "trusted comment was altered"},
           {"global signature tampered", file, replace_line(prehashed, 3, line(legacy, 3)),
            "trusted comment was altered"},
           {"untrusted comment only", file, line(prehashed, 0) + "\n", "not a minisign signature"},
           {"no trusted comment", file, line(prehashed, 0) + "\n" + line(prehashed, 1) + "\n",
            "not a minisign signature"},
           {"truncated signature line", file, replace_line(prehashed, 1, line(prehashed, 1).substr(0, 60)),
            "signature line is malformed"},
           {"truncated file", file, prehashed.substr(0, prehashed.size() / 2), "not a minisign signature"},
           {"not Base64", file, replace_line(prehashed, 1, "RUT6N7xf*JUiWS3N"), "signature line is malformed"},
           {"global signature cut", file, replace_line(prehashed, 3, line(prehashed, 3).substr(0, 40)),
            "trusted comment's signature is malformed"},
           {"empty", file, "", "not a minisign signature"},
       }) {
    auto r = check(c.data, c.signature);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
  }
}

TEST(MinisignKey, OnlyAnEd25519PublicKeyIsAccepted) {
  const std::string good = fixture("trusted.pub");
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{
           {"file", good, true},
           {"key line alone", good.substr(good.find('\n') + 1), true},
           {"no key line", good.substr(0, good.find('\n') + 1), false},
           {"a signature instead", fixture("prehashed.minisig"), false},
           {"cut key", good.substr(0, good.size() - 10), false},
           {"empty", "", false},
       }) {
    EXPECT_EQ(parse_public_key(c.text).ok(), c.ok) << c.what;
  }
  EXPECT_FALSE(parse_public_key_base64("").ok());
  EXPECT_FALSE(parse_public_key_base64("not base64!").ok());
}

}  // namespace
}  // namespace movra::update
