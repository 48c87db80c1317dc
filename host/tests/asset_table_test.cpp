#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>

#include "assets/asset_table.h"
#include "assets/perfect_hash.h"

namespace movra::assets {
namespace {

// A table built the way the generator builds it, from a few files.
class TableFixture {
 public:
  explicit TableFixture(const std::map<std::string, std::string>& files) {
    for (auto& [key, body] : files) {
      keys_.push_back(key);
      std::string packed(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
      std::size_t size = packed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                            reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      entries_.push_back({"", static_cast<std::uint32_t>(blob_.size()), static_cast<std::uint32_t>(size),
                          static_cast<std::uint32_t>(body.size()), content_type_for(key)});
      blob_ += packed.substr(0, size);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].key = keys_[i];
    std::vector<std::string_view> views(keys_.begin(), keys_.end());
    layout_ = build_perfect_hash(views);
  }
  Table table() const {
    return Table{entries_, layout_.displacements, layout_.slots, reinterpret_cast<const unsigned char*>(blob_.data())};
  }

 private:
  std::vector<std::string> keys_;
  std::vector<Entry> entries_;
  std::string blob_;
  PerfectHashLayout layout_;
};

const TableFixture& site() {
  static const TableFixture fixture({
      {"/desktop.html", "<main>desktop</main>"},
      {"/desktop-auth.html", "<main>auth</main>"},
      {"/desktop-auth/success.html", "<main>success</main>"},
      {"/audio/pcm-worklet.js", "registerProcessor()"},
      {"/_app/immutable/chunk-AbC123.js", "export{}"},
      {"/docs/index.html", "<main>docs</main>"},
      {"/caf\xC3\xA9.txt", "cafe"},
      {"/logo-icon.svg", "<svg/>"},
  });
  return fixture;
}

struct ServeCase {
  std::string request;
  std::string body;  // empty: not found
  std::string type;
};

class Serve : public ::testing::TestWithParam<ServeCase> {};

TEST_P(Serve, AnswersLikeTheAppOrigin) {
  const auto& c = GetParam();
  auto result = serve(site().table(), c.request);
  if (c.body.empty()) {
    ASSERT_FALSE(result.ok()) << c.request;
    EXPECT_EQ(result.error().rfind("asset not found: ", 0), 0u) << result.error();
  } else {
    ASSERT_TRUE(result.ok()) << c.request << ": " << result.error();
    EXPECT_EQ(result->body, c.body);
    EXPECT_EQ(result->content_type, c.type);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Serve,
                         ::testing::Values(ServeCase{"/desktop", "<main>desktop</main>", "text/html"},
                                           ServeCase{"/desktop/", "<main>desktop</main>", "text/html"},
                                           ServeCase{"/desktop?overlay=overlay", "<main>desktop</main>", "text/html"},
                                           ServeCase{"/desktop#top", "<main>desktop</main>", "text/html"},
                                           ServeCase{"/desktop.html", "<main>desktop</main>", "text/html"},
                                           ServeCase{"/desktop-auth", "<main>auth</main>", "text/html"},
                                           ServeCase{"/desktop-auth/success", "<main>success</main>", "text/html"},
                                           ServeCase{"/docs", "<main>docs</main>", "text/html"},
                                           ServeCase{"/audio/pcm-worklet.js", "registerProcessor()", "text/javascript"},
                                           ServeCase{"/_app/immutable/chunk-AbC123.js", "export{}", "text/javascript"},
                                           ServeCase{"/logo-icon.svg", "<svg/>", "image/svg+xml"},
                                           ServeCase{"/caf%C3%A9.txt", "cafe", "text/plain"},
                                           ServeCase{"/desk%74op", "<main>desktop</main>", "text/html"},
                                           // Misses: no index page, no substitution, no path games.
                                           ServeCase{"/", "", ""}, ServeCase{"", "", ""}, ServeCase{"/missing", "", ""},
                                           ServeCase{"/missing.html", "", ""}, ServeCase{"/desktop//", "", ""},
                                           ServeCase{"/../desktop.html", "", ""}, ServeCase{"/desktop%00.html", "", ""},
                                           ServeCase{"/desktop%2", "", ""}, ServeCase{"/%zz", "", ""},
                                           ServeCase{"/caf%E9.txt", "", ""}));

TEST(Serve, NotFoundNamesTheDecodedPath) {
  auto result = serve(site().table(), "/no%20such?x=1");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "asset not found: no such");
  EXPECT_EQ(serve(site().table(), "/").error(), "asset not found: index.html");
}

TEST(PercentDecode, NeverRejects) {
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{
           {"plain", "plain"},
           {"a%20b", "a b"},
           {"%41%62", "Ab"},
           {"100%", "100%"},
           {"%2", "%2"},
           {"%zz", "%zz"},
           {"%C3%A9", "\xC3\xA9"},
           {"%E9", "\xEF\xBF\xBD"},                                // lone Latin-1 byte is not UTF-8
           {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
           {"%00", std::string(1, '\0')},
       })
    EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
}

TEST(PerfectHash, EveryKeyFindsItselfAndOnlyItself) {
  std::vector<std::string> keys;
  for (int i = 0; i < 400; ++i) keys.push_back("/_app/immutable/chunk-" + std::to_string(i * 7919) + ".js");
  std::vector<std::string_view> views(keys.begin(), keys.end());
  auto layout = build_perfect_hash(views);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto slot =
        perfect_hash_slot(keys[i], layout.displacements.data(), layout.displacements.size(), layout.slots.size());
    EXPECT_EQ(layout.slots[slot], static_cast<std::int32_t>(i));
  }
}

TEST(Find, EmptyTableFindsNothing) {
  Table empty{};
  EXPECT_EQ(find(empty, "/desktop.html"), nullptr);
  EXPECT_FALSE(serve(empty, "/desktop").ok());
}

}  // namespace
}  // namespace movra::assets
