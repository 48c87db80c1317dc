#include <gtest/gtest.h>

#include "app/content_policy.h"

namespace movra {
namespace {

constexpr const char* kConnect =
    "connect-src 'self' http://127.0.0.1:54321 ws://127.0.0.1:54321 https://proj.supabase.co wss://proj.supabase.co "
    "ws:;";

TEST(ContentPolicy, AllowsTheAppTheServiceAndSupabaseOnly) {
  std::string csp = content_security_policy({"http://127.0.0.1:54321", "https://proj.supabase.co/"}, "<html></html>");
  for (std::string_view part :
       {"default-src 'self';", "script-src 'self';", "frame-src 'self';", "object-src 'none';",
        "worker-src 'self' blob:;", "img-src 'self' data: blob: https://proj.supabase.co;", kConnect})
    EXPECT_NE(csp.find(part), std::string::npos) << part << "\n" << csp;
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(csp.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
}

TEST(ContentPolicy, InlineScriptsAreAllowedByTheirHash) {
  const std::string html =
      "<head><script type=\"module\" src=\"/_app/a.js\"></script></head>"
      "<body><SCRIPT>alert(1)</SCRIPT><script>\n  let x = 2;\n</script></body>";
  auto scripts = inline_scripts(html);
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], "alert(1)");
  EXPECT_EQ(scripts[1], "\n  let x = 2;\n");
  // printf 'alert(1)' | openssl dgst -sha256 -binary | base64
  EXPECT_NE(content_security_policy({"http://s", "http://s"}, html)
                .find("'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='"),
            std::string::npos);
}

TEST(ContentPolicy, WebSocketOrigins) {
  EXPECT_EQ(websocket_origin("http://127.0.0.1:54321"), "ws://127.0.0.1:54321");
  EXPECT_EQ(websocket_origin("https://movra.example"), "wss://movra.example");
  EXPECT_EQ(websocket_origin("movra-app://localhost"), "");
}

}  // namespace
}  // namespace movra
