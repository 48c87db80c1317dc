#pragma once
// The Content-Security-Policy sent with the application's pages: scripts, styles and
// workers from the application origin only, no frames at all, and connections to exactly
// the service, Supabase and the speech service (each also in its WebSocket form).
#include <string>
#include <string_view>
#include <vector>

namespace movra {

struct PolicyOrigins {
  std::string service_origin;  // e.g. "http://127.0.0.1:54321"
  std::string supabase_url;
  std::string speech_origin;  // the speech service's live endpoint; empty: the service origin
};

// The policy for one HTML page; its inline scripts are allowed by their SHA-256 hashes.
std::string content_security_policy(const PolicyOrigins& origins, std::string_view html);

// The text of every <script> element without a src attribute.
std::vector<std::string_view> inline_scripts(std::string_view html);

// The origins a page may connect to besides its own, each followed by its WebSocket form
// ("http://h:1", "ws://h:1", ...), without repeats.
std::vector<std::string> connect_origins(const PolicyOrigins& origins);

// Whether a page may have the host open a WebSocket to `origin` ("ws://h:1", scheme and
// host in lower case): one of the WebSocket forms above, compared without case.
bool websocket_origin_allowed(const PolicyOrigins& origins, std::string_view origin);

// "http://h:1" -> "ws://h:1", "https://h" -> "wss://h"; empty for anything else.
std::string websocket_origin(std::string_view origin);

}  // namespace movra
