#include "signin/handoff.h"

#include <nlohmann/json.hpp>

namespace movra::signin {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// "https://movra.app" -> "https://www.movra.app"
std::string www_form(std::string_view origin) {
  auto sep = origin.find("://");
  if (sep == std::string_view::npos) return {};
  return std::string(origin.substr(0, sep + 3)) + "www." + std::string(origin.substr(sep + 3));
}

}  // namespace

std::string encode_token(std::string_view token) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(token.size());
  for (unsigned char c : token) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string signin_url(std::string_view access_token, std::string_view refresh_token) {
  return "movra://auth?access_token=" + encode_token(access_token) + "&refresh_token=" + encode_token(refresh_token);
}

bool origin_allowed(std::string_view origin, std::string_view service_origin) {
  if (origin.empty()) return false;
  if (origin == service_origin || origin == www_form(service_origin)) return true;
  for (std::string_view local : {"http://localhost:", "http://127.0.0.1:"})
    if (origin.substr(0, local.size()) == local) return true;
  return false;
}

Answer decide(const Request& request, std::string_view handoff_path, std::string_view service_origin) {
  if (request.method == "OPTIONS") return {204, "OK", std::nullopt};
  if (request.method != "POST" || request.target.substr(0, handoff_path.size()) != handoff_path)
    return {404, "Not Found", std::nullopt};
  if (!request.origin || !origin_allowed(*request.origin, service_origin)) return {403, "Origin not allowed", std::nullopt};

  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return {400, "Missing token", std::nullopt};
  auto access = body.find("access_token");
  auto refresh = body.find("refresh_token");
  if (access == body.end() || !access->is_string() || refresh == body.end() || !refresh->is_string() ||
      refresh->get_ref<const std::string&>().empty())
    return {400, "Missing token", std::nullopt};
  return {200, "OK", signin_url(access->get_ref<const std::string&>(), refresh->get_ref<const std::string&>())};
}

}  // namespace movra::signin
