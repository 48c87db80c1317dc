#pragma once
// The client side of RFC 6455 as pure code: the address, the upgrade request and the check of
// its answer, masked client frames and an incremental decoder of the server's frames. The
// transport (speech_socket.*) moves the bytes; nothing here touches a socket.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace movra::speech::ws {

struct Endpoint {
  bool secure = false;
  std::string host;         // the Host header: name[:port] as written
  std::string target;       // path and query, at least "/"
  std::string origin;       // "ws://name:port", the form the allowed origins are listed in
  std::string http_url;     // the http(s) form the connection is made with
  std::string log_address;  // origin and path, no query: what a log may show
};

// ws: and wss: addresses only, without user info or fragment.
std::optional<Endpoint> parse_url(std::string_view url);

// The Sec-WebSocket-Key for 16 random bytes, and the Sec-WebSocket-Accept a server must
// answer it with.
std::string key_for_nonce(std::span<const std::uint8_t, 16> nonce);
std::string accept_for_key(std::string_view key);

std::string upgrade_request(const Endpoint& endpoint, std::string_view key, std::string_view origin,
                            const std::vector<std::string>& protocols);

// More than this before the blank line ends the answer's head is refused.
inline constexpr std::size_t kMaxHandshakeHead = 16 * 1024;

struct HandshakeAnswer {
  enum class State { incomplete, accepted, refused, invalid };
  State state = State::incomplete;
  std::size_t head_bytes = 0;      // accepted/refused: the head's length, frames or body follow
  int status = 0;                  // the HTTP status, when the status line was read
  std::string protocol;            // accepted: the sub-protocol the server chose
  std::size_t content_length = 0;  // refused: the body's declared length (0 when none)
  std::string error;               // refused/invalid: why, for the page
};

// Reads the server's answer from the bytes received so far. Accepted only for "101" with
// "Upgrade: websocket", a "Connection" naming "upgrade" and the expected accept value.
HandshakeAnswer parse_handshake_answer(std::string_view received, std::string_view key);

enum class Opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// One final, masked client frame.
std::vector<std::uint8_t> encode_frame(Opcode opcode, std::span<const std::uint8_t> payload,
                                       std::array<std::uint8_t, 4> mask);
inline std::vector<std::uint8_t> encode_text(std::string_view text, std::array<std::uint8_t, 4> mask) {
  return encode_frame(Opcode::text, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, mask);
}
// A close frame's payload: the code, then the reason cut to fit a control frame.
std::vector<std::uint8_t> close_payload(std::uint16_t code, std::string_view reason);

inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseNoStatus = 1005;
inline constexpr std::uint16_t kCloseAbnormal = 1006;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseInvalidData = 1007;
inline constexpr std::uint16_t kCloseTooBig = 1009;

struct Message {
  Opcode kind = Opcode::text;  // text, binary, close, ping or pong
  std::string data;            // close: the reason
  std::uint16_t close_code = 0;
};

struct ProtocolError {
  std::uint16_t code;
  std::string reason;
};

// The server's frames as they arrive in pieces: fragments joined, control frames between
// them passed on at once, messages above the size limit refused before they are buffered.
class FrameDecoder {
 public:
  explicit FrameDecoder(std::size_t max_message_bytes) : max_message_(max_message_bytes) {}

  // Appends the bytes and moves every completed message to `out`. After an error the
  // connection is done: further calls repeat it.
  std::optional<ProtocolError> feed(std::string_view bytes, std::vector<Message>& out);

 private:
  std::optional<ProtocolError> fail(std::uint16_t code, std::string reason);

  std::size_t max_message_;
  std::string buffer_;
  std::size_t offset_ = 0;
  bool in_message_ = false;
  Opcode message_kind_ = Opcode::text;
  std::string message_;
  std::optional<ProtocolError> error_;
};

bool valid_utf8(std::string_view text);

}  // namespace movra::speech::ws
