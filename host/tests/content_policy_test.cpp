#include <gtest/gtest.h>

#include "app/content_policy.h"

namespace movra {
namespace {

constexpr const char* kConnect =
    "connect-src 'self' http://127.0.0.1:54321 ws://127.0.0.1:54321 https://proj.supabase.co wss://proj.supabase.co "
    "https://api.deepgram.com wss://api.deepgram.com;";

TEST(ContentPolicy, AllowsTheAppTheServiceSupabaseAndSpeechOnly) {
  std::string csp = content_security_policy(
      {"http://127.0.0.1:54321", "https://proj.supabase.co/", "https://api.deepgram.com"}, "<html></html>");
  for (std::string_view part :
       {"default-src 'self';", "script-src 'self';", "frame-src 'none';", "child-src 'none';", "object-src 'none';",
        "worker-src 'self' blob:;", "img-src 'self' data: blob: https://proj.supabase.co;", kConnect})
    EXPECT_NE(csp.find(part), std::string::npos) << part << "\n" << csp;
  // No scheme-wide source: "ws:" alone lets a page connect anywhere.
  for (std::string_view bare : {" ws:", " wss:", " http:", " https:", " *"}) {
    EXPECT_EQ(csp.find(std::string(bare) + ";"), std::string::npos) << bare;
    EXPECT_EQ(csp.find(std::string(bare) + " "), std::string::npos) << bare;
  }
  // The speech origin defaults to the service's and is then listed once.
  std::string same = content_security_policy({"http://127.0.0.1:54321", "http://127.0.0.1:54321", ""}, "");
  EXPECT_NE(same.find("connect-src 'self' http://127.0.0.1:54321 ws://127.0.0.1:54321;"), std::string::npos) << same;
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

// The host opens speech sockets only where the page itself may connect.
TEST(ContentPolicy, HostWebSocketsReachTheConfiguredOriginsOnly) {
  const PolicyOrigins origins{"http://127.0.0.1:54321", "https://db.example.co/rest", "https://api.deepgram.com"};
  const std::pair<const char*, bool> cases[] = {
      {"ws://127.0.0.1:54321", true},
      {"wss://api.deepgram.com", true},
      {"WSS://API.Deepgram.com", true},
      {"wss://db.example.co", true},
      {"http://127.0.0.1:54321", false},  // the http form is for fetches, not sockets
      {"wss://127.0.0.1:54321", false},   // another scheme is another origin
      {"ws://127.0.0.1:54322", false},
      {"wss://api.deepgram.com.evil.example", false},
      {"wss://evil.example", false},
      {"ws:", false},
      {"", false},
  };
  for (auto [origin, allowed] : cases) EXPECT_EQ(websocket_origin_allowed(origins, origin), allowed) << origin;
}

}  // namespace
}  // namespace movra
