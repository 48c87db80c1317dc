#include "app/content_policy.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace movra {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string sha256_source(std::string_view script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The origin part of a URL (scheme, host, port), so a path in a setting does not narrow
// the source to that path.
std::string origin_of(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  auto end = url.find_first_of("/?#", scheme + 3);
  return std::string(url.substr(0, end));
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  const std::string lowered = lower(html);
  std::size_t pos = 0;
  while ((pos = lowered.find("<script", pos)) != std::string::npos) {
    auto tag_end = lowered.find('>', pos);
    if (tag_end == std::string::npos) break;
    auto close = lowered.find("</script", tag_end);
    if (close == std::string::npos) break;
    std::string_view tag(lowered.data() + pos, tag_end - pos);
    if (tag.find(" src=") == std::string_view::npos && tag.find(" src ") == std::string_view::npos)
      scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return scripts;
}

std::string websocket_origin(std::string_view origin) {
  if (origin.starts_with("https://")) return "wss://" + std::string(origin.substr(8));
  if (origin.starts_with("http://")) return "ws://" + std::string(origin.substr(7));
  return {};
}

std::vector<std::string> connect_origins(const PolicyOrigins& origins) {
  std::vector<std::string> out;
  // Exact origins only: a bare scheme source such as "ws:" matches every origin of that
  // scheme, and in WebKit every http(s) origin too.
  for (const std::string& url : {origins.service_origin, origins.supabase_url, origins.speech_origin}) {
    std::string origin = origin_of(url);
    if (origin.empty() || std::find(out.begin(), out.end(), origin) != out.end()) continue;
    out.push_back(origin);
    if (auto ws = websocket_origin(origin); !ws.empty()) out.push_back(std::move(ws));
  }
  return out;
}

bool websocket_origin_allowed(const PolicyOrigins& origins, std::string_view origin) {
  const std::string wanted = lower(origin);
  if (!wanted.starts_with("ws://") && !wanted.starts_with("wss://")) return false;
  for (const std::string& allowed : connect_origins(origins))
    if (lower(allowed) == wanted) return true;
  return false;
}

std::string content_security_policy(const PolicyOrigins& origins, std::string_view html) {
  std::string script_src = "'self'";
  for (auto script : inline_scripts(html)) script_src += " " + sha256_source(script);

  std::string connect_src = "'self'";
  for (const std::string& origin : connect_origins(origins)) connect_src += " " + origin;

  return "default-src 'self'; script-src " + script_src +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: " + origin_of(origins.supabase_url) +
         "; font-src 'self' data:; media-src 'self' blob: mediastream:; connect-src " + connect_src +
         "; worker-src 'self' blob:; frame-src 'none'; child-src 'none'; object-src 'none'; " +
         "base-uri 'self'; form-action 'self'; frame-ancestors 'self'";
}

}  // namespace movra
