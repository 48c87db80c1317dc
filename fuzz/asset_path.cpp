// Request paths come from every page load and fetch of the app origin.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "assets/perfect_hash.h"
#include "check.h"

namespace {

using namespace movra::assets;

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80                   ? 1
                      : (c >= 0xC2 && c <= 0xDF) ? 2
                      : (c >= 0xE0 && c <= 0xEF) ? 3
                      : (c >= 0xF0 && c <= 0xF4) ? 4
                                                 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// A table packed the way the generator packs one, from a few files.
struct Site {
  Site() {
    const std::map<std::string, std::string> files{
        {"/desktop.html", "<main>desktop</main>"},
        {"/desktop-auth.html", "<main>auth</main>"},
        {"/desktop-auth/success.html", "<main>success</main>"},
        {"/audio/pcm-worklet.js", "registerProcessor()"},
        {"/_app/immutable/chunk-AbC123.js", "export{}"},
        {"/docs/index.html", "<main>docs</main>"},
        {"/caf\xC3\xA9.txt", "cafe"},
        {"/logo-icon.svg", "<svg/>"},
    };
    for (const auto& [key, body] : files) {
      keys.push_back(key);
      std::string packed(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
      std::size_t size = packed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                            reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      entries.push_back({"", static_cast<std::uint32_t>(blob.size()), static_cast<std::uint32_t>(size),
                         static_cast<std::uint32_t>(body.size()), content_type_for(key)});
      blob += packed.substr(0, size);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].key = keys[i];
    layout = build_perfect_hash(std::vector<std::string_view>(keys.begin(), keys.end()));
  }
  Table table() const {
    return Table{entries, layout.displacements, layout.slots, reinterpret_cast<const unsigned char*>(blob.data())};
  }
  std::vector<std::string> keys;
  std::vector<Entry> entries;
  std::string blob;
  PerfectHashLayout layout;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Site site;
  std::string_view path(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(valid_utf8(percent_decode_lossy(path)));
  auto served = serve(site.table(), path);
  if (served.ok()) {
    FUZZ_CHECK(!served->content_type.empty());
  } else {
    FUZZ_CHECK(served.error().starts_with("asset not found: "));
  }
  return 0;
}
