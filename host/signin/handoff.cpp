#include "signin/handoff.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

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

std::string signin_url(std::string_view access_token, std::string_view refresh_token, std::string_view ticket) {
  return signin_url(access_token, refresh_token) + "&ticket=" + encode_token(ticket);
}

bool origin_allowed(std::string_view origin, std::string_view service_origin) {
  if (origin.empty()) return false;
  if (origin == service_origin || origin == www_form(service_origin)) return true;
  for (std::string_view local : {"http://localhost:", "http://127.0.0.1:"}) {
    if (!origin.starts_with(local)) continue;
    std::string_view port = origin.substr(local.size());
    if (port.empty() || port.size() > 5 || port.front() == '0') return false;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return std::stoi(std::string(port)) <= 65535;
  }
  return false;
}

bool is_handoff_target(std::string_view target, std::string_view handoff_path) {
  if (!target.starts_with(handoff_path)) return false;
  return target.size() == handoff_path.size() || target[handoff_path.size()] == '?';
}

Answer decide(const Request& request, std::string_view handoff_path, std::string_view service_origin,
              const Opener& open) {
  if (request.method == "OPTIONS") return {204, "OK", std::nullopt};
  if (request.method != "POST" || !is_handoff_target(request.target, handoff_path))
    return {404, "Not Found", std::nullopt};
  if (!request.origin || !origin_allowed(*request.origin, service_origin))
    return {403, "Origin not allowed", std::nullopt};

  auto missing = [] { return Answer{400, "Missing token", std::nullopt}; };
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return missing();
  auto sealed = body.find("sealed");
  // A pair in the clear is refused: anyone listening on the port would have it.
  if (sealed == body.end() || !sealed->is_string()) return missing();
  auto opened = open ? open(sealed->get_ref<const std::string&>()) : std::nullopt;
  if (!opened) return {403, "Not sealed for a sign-in of this app", std::nullopt};

  auto pair = nlohmann::json::parse(opened->plaintext, nullptr, /*allow_exceptions=*/false);
  if (!pair.is_object()) return missing();
  auto access = pair.find("access_token");
  auto refresh = pair.find("refresh_token");
  auto proof = pair.find("proof");
  if (access == pair.end() || !access->is_string() || refresh == pair.end() || !refresh->is_string() ||
      refresh->get_ref<const std::string&>().empty() || proof == pair.end() || !proof->is_string() ||
      proof->get_ref<const std::string&>().empty())
    return missing();
  return {200, proof->get_ref<const std::string&>(),
          signin_url(access->get_ref<const std::string&>(), refresh->get_ref<const std::string&>(), opened->ticket)};
}

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

Parsed refuse(int status, std::string body) {
  Parsed p;
  p.state = Parsed::State::Refused;
  p.refusal = {status, std::move(body), std::nullopt};
  return p;
}

}  // namespace

Parsed parse_request(std::string_view bytes, const RequestLimits& limits) {
  // The headers end at the first empty line (CRLF or bare LF line ends).
  std::size_t head_end = std::string_view::npos;
  std::size_t body_start = 0;
  std::size_t lines = 0;
  for (std::size_t pos = 0; pos < bytes.size();) {
    auto eol = bytes.find('\n', pos);
    if (eol == std::string_view::npos) break;
    std::string_view line = bytes.substr(pos, eol - pos);
    if (line.empty() || line == "\r") {
      head_end = pos;
      body_start = eol + 1;
      break;
    }
    if (++lines > limits.max_headers + 1) return refuse(431, "Request Header Fields Too Large");
    pos = eol + 1;
  }
  if (head_end == std::string_view::npos) {
    if (bytes.size() > limits.max_header_bytes) return refuse(431, "Request Header Fields Too Large");
    return {};
  }
  if (head_end > limits.max_header_bytes) return refuse(431, "Request Header Fields Too Large");

  Parsed parsed;
  std::string_view head = bytes.substr(0, head_end);
  auto first_eol = head.find('\n');
  std::string_view request_line = trim(head.substr(0, first_eol));
  auto sp1 = request_line.find(' ');
  auto sp2 = request_line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1 || !request_line.substr(sp2 + 1).starts_with("HTTP/1."))
    return refuse(400, "Bad Request");
  parsed.request.method = std::string(request_line.substr(0, sp1));
  parsed.request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));

  std::optional<std::size_t> length;
  for (std::size_t pos = first_eol == std::string_view::npos ? head.size() : first_eol + 1; pos < head.size();) {
    auto eol = head.find('\n', pos);
    std::string_view line = head.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? head.size() : eol + 1;
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return refuse(400, "Bad Request");
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim(line.substr(colon + 1));
    if (same_name(name, "Origin") && !parsed.request.origin) {
      parsed.request.origin = std::string(value);
    } else if (same_name(name, "Content-Length")) {
      std::size_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || end != value.data() + value.size() || (length && *length != n))
        return refuse(400, "Bad Request");
      length = n;
    } else if (same_name(name, "Transfer-Encoding")) {
      return refuse(411, "Length Required");
    }
  }
  // Refused on the declaration alone: nothing of an oversized body is read.
  if (length.value_or(0) > limits.max_body) return refuse(413, "Payload Too Large");
  std::string_view rest = bytes.substr(body_start);
  if (rest.size() < length.value_or(0)) return {};
  parsed.request.body = std::string(rest.substr(0, length.value_or(0)));
  parsed.state = Parsed::State::Complete;
  return parsed;
}

std::string http_response(const Answer& answer) {
  std::string_view reason;
  switch (answer.status) {
    case 200:
      reason = "OK";
      break;
    case 204:
      reason = "No Content";
      break;
    case 400:
      reason = "Bad Request";
      break;
    case 403:
      reason = "Forbidden";
      break;
    case 404:
      reason = "Not Found";
      break;
    case 408:
      reason = "Request Timeout";
      break;
    case 411:
      reason = "Length Required";
      break;
    case 413:
      reason = "Payload Too Large";
      break;
    case 431:
      reason = "Request Header Fields Too Large";
      break;
    default:
      reason = "Error";
      break;
  }
  // A 204 carries no body on the wire.
  const std::string_view body = answer.status == 204 ? std::string_view() : std::string_view(answer.body);
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + std::string(reason) + "\r\n";
  out +=
      "Access-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
      "Access-Control-Allow-Headers: Content-Type\r\n"
      "Access-Control-Allow-Private-Network: true\r\n"
      "Content-Type: text/plain\r\n"
      "Connection: close\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace movra::signin
