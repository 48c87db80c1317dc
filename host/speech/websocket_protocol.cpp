#include "speech/websocket_protocol.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/base64.h"
#include "speech/sha1.h"

namespace movra::speech::ws {
namespace {

constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kMaxControlPayload = 125;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value lists `token` (case-insensitive).
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    auto comma = value.find(',');
    if (lower(trim(value.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<Endpoint> parse_url(std::string_view url) {
  Endpoint endpoint;
  const std::string scheme = lower(url.substr(0, url.find("://")));
  if (scheme == "wss") {
    endpoint.secure = true;
  } else if (scheme != "ws") {
    return std::nullopt;
  }
  std::string_view rest = url.substr(scheme.size() + 3);
  if (rest.find('#') != std::string_view::npos) return std::nullopt;
  const auto authority_end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authority_end);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  if (std::any_of(authority.begin(), authority.end(),
                  [](unsigned char c) { return c <= ' ' || c == '\\' || c >= 0x7f; }))
    return std::nullopt;
  std::string_view target = authority_end == std::string_view::npos ? "/" : rest.substr(authority_end);
  if (std::any_of(target.begin(), target.end(), [](unsigned char c) { return c <= ' ' || c >= 0x7f; }))
    return std::nullopt;
  endpoint.host = std::string(authority);
  endpoint.target = target.starts_with('?') ? "/" + std::string(target) : std::string(target);
  endpoint.origin = scheme + "://" + lower(authority);
  endpoint.http_url = (endpoint.secure ? "https://" : "http://") + endpoint.host + endpoint.target;
  endpoint.log_address = endpoint.origin + endpoint.target.substr(0, endpoint.target.find('?'));
  return endpoint;
}

std::string key_for_nonce(std::span<const std::uint8_t, 16> nonce) { return capture::base64_encode(nonce); }

std::string accept_for_key(std::string_view key) {
  std::string joined(key);
  joined += kAcceptGuid;
  return capture::base64_encode(sha1(joined));
}

std::string upgrade_request(const Endpoint& endpoint, std::string_view key, std::string_view origin,
                            const std::vector<std::string>& protocols) {
  std::string request = "GET " + endpoint.target + " HTTP/1.1\r\nHost: " + endpoint.host +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + std::string(key) +
                        "\r\nSec-WebSocket-Version: 13\r\nOrigin: " + std::string(origin) + "\r\n";
  if (!protocols.empty()) {
    request += "Sec-WebSocket-Protocol: ";
    for (std::size_t i = 0; i < protocols.size(); ++i) request += (i > 0 ? ", " : "") + protocols[i];
    request += "\r\n";
  }
  return request + "\r\n";
}

HandshakeAnswer parse_handshake_answer(std::string_view received, std::string_view key) {
  HandshakeAnswer answer;
  const auto end = received.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (received.size() > kMaxHandshakeHead) {
      answer.state = HandshakeAnswer::State::invalid;
      answer.error = "the server's answer has no end";
    }
    return answer;
  }
  if (end + 4 > kMaxHandshakeHead) {
    answer.state = HandshakeAnswer::State::invalid;
    answer.error = "the server's answer is too long";
    return answer;
  }
  answer.head_bytes = end + 4;
  std::string_view head = received.substr(0, end);
  auto line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  head = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);

  answer.state = HandshakeAnswer::State::invalid;
  if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ') {
    answer.error = "the server did not answer in HTTP";
    return answer;
  }
  const std::string_view code = status_line.substr(9, 3);
  const auto parsed = std::from_chars(code.data(), code.data() + code.size(), answer.status);
  if (parsed.ec != std::errc{} || parsed.ptr != code.data() + code.size() || answer.status < 100 ||
      answer.status > 599 || (status_line.size() > 12 && status_line[12] != ' ')) {
    answer.status = 0;
    answer.error = "the server did not answer in HTTP";
    return answer;
  }

  std::string upgrade, connection, accept, content_length;
  while (!head.empty()) {
    line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    head = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      answer.error = "a header line of the server's answer has no name";
      return answer;
    }
    const std::string name = lower(trim(line.substr(0, colon)));
    const std::string value(trim(line.substr(colon + 1)));
    if (name == "upgrade")
      upgrade = value;
    else if (name == "connection")
      connection = value;
    else if (name == "sec-websocket-accept")
      accept = value;
    else if (name == "sec-websocket-protocol")
      answer.protocol = value;
    else if (name == "content-length")
      content_length = value;
  }

  if (answer.status != 101) {
    answer.state = HandshakeAnswer::State::refused;
    std::size_t length = 0;
    if (!content_length.empty() &&
        std::from_chars(content_length.data(), content_length.data() + content_length.size(), length).ec == std::errc{})
      answer.content_length = length;
    answer.error = "HTTP " + std::to_string(answer.status);
    return answer;
  }
  if (lower(upgrade) != "websocket") {
    answer.error = "the server did not upgrade to a WebSocket";
  } else if (!lists_token(connection, "upgrade")) {
    answer.error = "the server's answer lacks \"Connection: Upgrade\"";
  } else if (accept != accept_for_key(key)) {
    answer.error = "the server's Sec-WebSocket-Accept does not match the key";
  } else {
    answer.state = HandshakeAnswer::State::accepted;
  }
  return answer;
}

std::vector<std::uint8_t> encode_frame(Opcode opcode, std::span<const std::uint8_t> payload,
                                       std::array<std::uint8_t, 4> mask) {
  std::vector<std::uint8_t> frame;
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode)));
  const std::uint64_t size = payload.size();
  if (size <= 125) {
    frame.push_back(static_cast<std::uint8_t>(0x80 | size));
  } else if (size <= 0xffff) {
    frame.push_back(0x80 | 126);
    frame.push_back(static_cast<std::uint8_t>(size >> 8));
    frame.push_back(static_cast<std::uint8_t>(size));
  } else {
    frame.push_back(0x80 | 127);
    for (int i = 7; i >= 0; --i) frame.push_back(static_cast<std::uint8_t>(size >> (i * 8)));
  }
  frame.insert(frame.end(), mask.begin(), mask.end());
  for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(payload[i] ^ mask[i % 4]);
  return frame;
}

std::vector<std::uint8_t> close_payload(std::uint16_t code, std::string_view reason) {
  reason = reason.substr(0, kMaxControlPayload - 2);
  // Never cut a character in two: the server would refuse the reason as invalid text.
  while (!reason.empty() && !valid_utf8(reason)) reason.remove_suffix(1);
  std::vector<std::uint8_t> payload(2 + reason.size());
  payload[0] = static_cast<std::uint8_t>(code >> 8);
  payload[1] = static_cast<std::uint8_t>(code);
  std::copy(reason.begin(), reason.end(), payload.begin() + 2);
  return payload;
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
      point = c & 0x1fu;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      point = c & 0x0fu;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      point = c & 0x07u;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3fu);
    }
    // Overlong forms, surrogates and points past U+10FFFF.
    if ((extra == 2 && point < 0x800) || (extra == 3 && (point < 0x10000 || point > 0x10ffff)) ||
        (point >= 0xd800 && point <= 0xdfff))
      return false;
    i += extra + 1;
  }
  return true;
}

std::optional<ProtocolError> FrameDecoder::fail(std::uint16_t code, std::string reason) {
  error_ = ProtocolError{code, std::move(reason)};
  buffer_.clear();
  offset_ = 0;
  message_.clear();
  return error_;
}

std::optional<ProtocolError> FrameDecoder::feed(std::string_view bytes, std::vector<Message>& out) {
  if (error_) return error_;
  buffer_.append(bytes);
  while (true) {
    const std::string_view pending = std::string_view(buffer_).substr(offset_);
    if (pending.size() < 2) break;
    const auto b0 = static_cast<std::uint8_t>(pending[0]);
    const auto b1 = static_cast<std::uint8_t>(pending[1]);
    const bool fin = (b0 & 0x80) != 0;
    const auto opcode = static_cast<Opcode>(b0 & 0x0f);
    if ((b0 & 0x70) != 0) return fail(kCloseProtocolError, "reserved bits set in a frame");
    if ((b1 & 0x80) != 0) return fail(kCloseProtocolError, "a masked frame from the server");
    const bool control = (b0 & 0x08) != 0;
    if (opcode != Opcode::continuation && opcode != Opcode::text && opcode != Opcode::binary &&
        opcode != Opcode::close && opcode != Opcode::ping && opcode != Opcode::pong)
      return fail(kCloseProtocolError, "an unknown frame type");

    std::uint64_t length = b1 & 0x7f;
    std::size_t header = 2;
    if (length == 126) {
      if (pending.size() < 4) break;
      length = (std::uint64_t{static_cast<std::uint8_t>(pending[2])} << 8) | static_cast<std::uint8_t>(pending[3]);
      header = 4;
    } else if (length == 127) {
      if (pending.size() < 10) break;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<std::uint8_t>(pending[2 + i]);
      header = 10;
      if (length >> 63) return fail(kCloseProtocolError, "a frame length with its top bit set");
    }

    if (control) {
      if (!fin) return fail(kCloseProtocolError, "a fragmented control frame");
      if (length > kMaxControlPayload) return fail(kCloseProtocolError, "a control frame longer than 125 bytes");
    } else if (opcode == Opcode::continuation) {
      if (!in_message_) return fail(kCloseProtocolError, "a continuation frame outside a message");
    } else if (in_message_) {
      return fail(kCloseProtocolError, "a new message inside a fragmented one");
    }
    if (!control && length > max_message_ - std::min(max_message_, message_.size()))
      return fail(kCloseTooBig, "a message above the size limit");
    if (pending.size() - header < length) break;

    const std::string_view payload = pending.substr(header, static_cast<std::size_t>(length));
    offset_ += header + static_cast<std::size_t>(length);

    if (control) {
      Message message{opcode, {}, 0};
      if (opcode == Opcode::close) {
        if (payload.size() == 1) return fail(kCloseProtocolError, "a close frame with a one-byte payload");
        if (payload.size() >= 2) {
          message.close_code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                                          static_cast<std::uint8_t>(payload[1]));
          message.data = std::string(payload.substr(2));
          if (!valid_utf8(message.data)) return fail(kCloseInvalidData, "a close reason that is not UTF-8");
        } else {
          message.close_code = kCloseNoStatus;
        }
      } else {
        message.data = std::string(payload);
      }
      out.push_back(std::move(message));
      continue;
    }

    if (opcode != Opcode::continuation) {
      in_message_ = true;
      message_kind_ = opcode;
    }
    message_.append(payload);
    if (fin) {
      in_message_ = false;
      if (message_kind_ == Opcode::text && !valid_utf8(message_))
        return fail(kCloseInvalidData, "a text message that is not UTF-8");
      out.push_back(Message{message_kind_, std::move(message_), 0});
      message_.clear();
    }
  }
  // Keep the unread tail only, so a long connection does not keep what it has read.
  if (offset_ > 0) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  return std::nullopt;
}

}  // namespace movra::speech::ws
