// The speech service's bytes: the answer to the upgrade, then its frames. The first byte
// picks which; for frames the next bytes pick where the reads are cut. Cut anywhere, the
// decoder must give the same messages and the same error as for the bytes at once, keep
// every message within its limit and every text valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "speech/websocket_protocol.h"

namespace {

using namespace movra::speech::ws;

constexpr std::size_t kLimit = 4096;

struct Outcome {
  std::vector<Message> messages;
  std::optional<ProtocolError> error;
};

Outcome decode(std::string_view bytes, std::string_view cuts) {
  FrameDecoder decoder(kLimit);
  Outcome out;
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size() && !out.error; ++i) {
    const std::size_t step = cuts.empty() ? bytes.size() : 1 + static_cast<std::uint8_t>(cuts[i % cuts.size()]) % 64;
    out.error = decoder.feed(bytes.substr(at, step), out.messages);
    at += step;
  }
  return out;
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.error.has_value() != b.error.has_value()) return false;
  if (a.error && a.error->code != b.error->code) return false;
  if (a.messages.size() != b.messages.size()) return false;
  for (std::size_t i = 0; i < a.messages.size(); ++i) {
    if (a.messages[i].kind != b.messages[i].kind || a.messages[i].data != b.messages[i].data ||
        a.messages[i].close_code != b.messages[i].close_code)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    const auto answer = parse_handshake_answer(input, "dGhlIHNhbXBsZSBub25jZQ==");
    FUZZ_CHECK(answer.head_bytes <= input.size());
    if (answer.state == HandshakeAnswer::State::accepted) FUZZ_CHECK(answer.status == 101);
    if (answer.state == HandshakeAnswer::State::refused) FUZZ_CHECK(answer.status != 101 && !answer.error.empty());
    if (answer.state == HandshakeAnswer::State::incomplete)
      FUZZ_CHECK(input.find("\r\n\r\n") == std::string_view::npos && input.size() <= kMaxHandshakeHead);
    return 0;
  }
  // Up to 8 bytes of cut lengths, then the frames.
  const std::size_t cut_bytes = std::min<std::size_t>(input.size(), data[0] >> 5);
  const std::string_view cuts = input.substr(0, cut_bytes);
  const std::string_view frames = input.substr(cut_bytes);
  const Outcome whole = decode(frames, {});
  const Outcome pieces = decode(frames, cuts);
  FUZZ_CHECK(same(whole, pieces));
  for (const auto& m : whole.messages) {
    if (m.kind == Opcode::text || m.kind == Opcode::binary) FUZZ_CHECK(m.data.size() <= kLimit);
    if (m.kind == Opcode::text || m.kind == Opcode::close) FUZZ_CHECK(valid_utf8(m.data));
    if (m.kind == Opcode::ping || m.kind == Opcode::pong) FUZZ_CHECK(m.data.size() <= 125);
  }
  return 0;
}
