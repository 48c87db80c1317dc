// The update manifest (<origin>/downloads/latest.json): whoever answers for the update origin
// writes it, a mirror or a proxy on the way included. What parses must be a release the
// updater can act on safely.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace movra::update;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (std::string_view platform : {"linux-x86_64", "windows-x86_64"}) {
    auto release = parse_manifest(body, platform);
    if (!release.ok()) continue;
    FUZZ_CHECK(size <= kMaxManifestBytes);
    // A version that cannot be compared would count as newer forever or never.
    FUZZ_CHECK(parse_version(release->version).has_value());
    FUZZ_CHECK(normalized_version(release->version) == release->version);
    FUZZ_CHECK(!is_newer(release->version, release->version));
    const std::string_view url = release->url;
    FUZZ_CHECK((url.starts_with("https://") && url.size() > 8) || (url.starts_with("http://") && url.size() > 7));
    FUZZ_CHECK(!release->signature.empty());
    // The updater reads the entry's signature next.
    (void)parse_signature_base64(release->signature);
  }
  // The version rule on its own: the manifest's version is any text.
  if (size <= 64) {
    const std::string normal = normalized_version(body);
    FUZZ_CHECK(normal.empty() == !parse_version(body).has_value());
    if (!normal.empty()) FUZZ_CHECK(normalized_version(normal) == normal);
  }
  return 0;
}
