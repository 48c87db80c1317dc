// Where pages may go and what the private origin answers: the rules both backends apply.
#include <gtest/gtest.h>

#include "platform/page_rules.h"

namespace movra::platform {
namespace {

constexpr std::string_view kOrigin = "movra-app://localhost";

TEST(PageRules, NavigationStaysOnTheApplication) {
  using V = NavigationVerdict;
  struct Case {
    std::string_view uri;
    bool new_window, link_clicked;
    V verdict;
  };
  const Case cases[] = {
      {"movra-app://localhost/desktop", false, false, V::Allow},
      {"about:blank", false, false, V::Allow},
      {"about:srcdoc", false, false, V::Allow},
      {"movra-app://localhost.evil/desktop", false, true, V::Refuse},
      {"https://example.com/help", false, true, V::OpenInBrowser},
      {"http://example.com/", false, false, V::OpenInBrowser},
      {"https://example.com/", true, true, V::OpenInBrowser},
      {"movra-app://localhost/desktop", true, true, V::Refuse},  // no page opens windows of its own
      {"about:blank", true, false, V::Refuse},
      {"blob:movra-app://localhost/5f0c", false, true, V::Download},
      {"blob:movra-app://localhost/5f0c", false, false, V::Refuse},  // a script or frame saves nothing
      {"blob:https://example.com/5f0c", false, true, V::Refuse},
      {"file:///etc/passwd", false, true, V::Refuse},
      {"javascript:alert(1)", false, true, V::Refuse},
      {"mailto:someone@example.com", false, true, V::Refuse},
      {"", false, false, V::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation({c.uri, c.new_window, c.link_clicked}, kOrigin), c.verdict)
        << c.uri << " new_window=" << c.new_window << " link=" << c.link_clicked;
}

TEST(PageRules, SchemeAnswers) {
  auto page = scheme_answer(Resource{"<html>", "text/html", "default-src 'self'"});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<html>");
  const std::vector<std::pair<std::string, std::string>> page_headers{
      {"Content-Type", "text/html"}, {"Cache-Control", "no-cache"}, {"Content-Security-Policy", "default-src 'self'"}};
  EXPECT_EQ(page.headers, page_headers);

  auto script = scheme_answer(Resource{"x", "text/javascript", ""});
  EXPECT_EQ(script.headers.size(), 2U);  // no empty policy header

  auto missing = scheme_answer(fail("no asset at /nope"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "no asset at /nope");
  EXPECT_EQ(missing.content_type, "text/plain");
  EXPECT_EQ(missing.headers.front(), (std::pair<std::string, std::string>{"Content-Type", "text/plain"}));
}

TEST(PageRules, EachWindowsScriptCarriesItsOwnLabelTokenAndOrigin) {
  const std::string script =
      "const l = __MOVRA_LABEL__, t = __MOVRA_TOKEN__, o = __MOVRA_ORIGIN__; t === __MOVRA_TOKEN__;";
  EXPECT_EQ(window_script(script, "main", "ab12", kOrigin),
            R"(const l = "main", t = "ab12", o = "movra-app://localhost"; t === "ab12";)");
  // A label is text, never script.
  EXPECT_EQ(window_script("__MOVRA_LABEL__", "x\"; alert(1); \"", "t", kOrigin), R"("x\"; alert(1); \"")");
}

TEST(PageRules, ExternalAddresses) {
  for (std::string_view url : {"https://example.com/", "http://x", "mailto:a@b.c", "tel:+123"})
    EXPECT_TRUE(is_external_url(url)) << url;
  for (std::string_view url : {"C:\\Windows\\System32\\calc.exe", "file:///etc/passwd", "javascript:x",
                               "ms-settings:", "movra://auth", "HTTPS:/x", ""})
    EXPECT_FALSE(is_external_url(url)) << url;
}

TEST(PageRules, ReloadsStopWhenThePageKeepsEnding) {
  ReloadBudget budget;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(budget.allow(t0));
  EXPECT_TRUE(budget.allow(t0 + std::chrono::seconds(10)));
  EXPECT_TRUE(budget.allow(t0 + std::chrono::seconds(20)));
  EXPECT_FALSE(budget.allow(t0 + std::chrono::seconds(30)));  // the fourth within a minute
  // A minute after the first ones, they no longer count.
  EXPECT_TRUE(budget.allow(t0 + std::chrono::seconds(95)));
}

}  // namespace
}  // namespace movra::platform
