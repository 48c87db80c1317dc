#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "speech/sha1.h"
#include "speech/websocket_protocol.h"

namespace movra::speech {
namespace {

std::string hex(const std::array<std::uint8_t, 20>& digest) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(Sha1, FipsVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // 55, 56 and 64 bytes: the padding's edges.
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(sha1(c.input)), c.digest) << c.input.size() << " bytes";
}

TEST(WebSocketHandshake, AcceptValueOfTheRfcExample) {
  EXPECT_EQ(ws::accept_for_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  const std::uint8_t nonce[16] = {'t', 'h', 'e', ' ', 's', 'a', 'm', 'p', 'l', 'e', ' ', 'n', 'o', 'n', 'c', 'e'};
  EXPECT_EQ(ws::key_for_nonce(nonce), "dGhlIHNhbXBsZSBub25jZQ==");
}

TEST(WebSocketUrl, Addresses) {
  struct Case {
    const char* url;
    bool ok;
    const char* origin;
    const char* http_url;
    const char* log_address;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:54321/api/deepgram/ws?speaker=user&keyterms=a,b", true, "ws://127.0.0.1:54321",
       "http://127.0.0.1:54321/api/deepgram/ws?speaker=user&keyterms=a,b", "ws://127.0.0.1:54321/api/deepgram/ws"},
      {"wss://API.Example.com/v1/listen?token=x", true, "wss://api.example.com",
       "https://API.Example.com/v1/listen?token=x", "wss://api.example.com/v1/listen"},
      {"ws://host", true, "ws://host", "http://host/", "ws://host/"},
      {"ws://host?x=1", true, "ws://host", "http://host/?x=1", "ws://host/"},
      {"http://host/", false, "", "", ""},
      {"ws://user:pw@host/", false, "", "", ""},
      {"ws://host/#fragment", false, "", "", ""},
      {"ws:///path", false, "", "", ""},
      {"ws://host/a b", false, "", "", ""},
      {"ws://ho\r\nst/", false, "", "", ""},
      {"wsx://host/", false, "", "", ""},
  };
  for (const auto& c : cases) {
    auto endpoint = ws::parse_url(c.url);
    ASSERT_EQ(endpoint.has_value(), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(endpoint->origin, c.origin) << c.url;
    EXPECT_EQ(endpoint->http_url, c.http_url) << c.url;
    EXPECT_EQ(endpoint->log_address, c.log_address) << c.url;
  }
}

TEST(WebSocketHandshake, UpgradeRequestCarriesKeyOriginAndProtocols) {
  auto endpoint = ws::parse_url("ws://127.0.0.1:9/v1/listen?model=x");
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(ws::upgrade_request(*endpoint, "KEY", "movra-app://localhost", {"bearer", "tok"}),
            "GET /v1/listen?model=x HTTP/1.1\r\nHost: 127.0.0.1:9\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: KEY\r\nSec-WebSocket-Version: 13\r\nOrigin: movra-app://localhost\r\n"
            "Sec-WebSocket-Protocol: bearer, tok\r\n\r\n");
}

TEST(WebSocketHandshake, Answers) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::string good_accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
  using State = ws::HandshakeAnswer::State;
  struct Case {
    std::string name;
    std::string answer;
    State state;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"accepted",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + good_accept + "\r\n",
       State::accepted, 101, ""},
      {"header names and values in any case, Connection as a list",
       "HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\n" + good_accept + "\r\n",
       State::accepted, 101, ""},
      {"not yet complete", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n", State::incomplete, 0, ""},
      {"wrong accept",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
       "AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n",
       State::invalid, 101, "the server's Sec-WebSocket-Accept does not match the key"},
      {"no accept", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
       State::invalid, 101, "the server's Sec-WebSocket-Accept does not match the key"},
      {"no upgrade header", "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n" + good_accept + "\r\n",
       State::invalid, 101, "the server did not upgrade to a WebSocket"},
      {"no connection header", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" + good_accept + "\r\n",
       State::invalid, 101, "the server's answer lacks \"Connection: Upgrade\""},
      {"refused with a body", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 9\r\n\r\nbad token", State::refused, 401,
       "HTTP 401"},
      {"a 200 is no upgrade", "HTTP/1.1 200 OK\r\n\r\n", State::refused, 200, "HTTP 200"},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", State::invalid, 0, "the server did not answer in HTTP"},
      {"a status that is not a number", "HTTP/1.1 1x1 Switching\r\n\r\n", State::invalid, 0,
       "the server did not answer in HTTP"},
      {"a header line without a name", "HTTP/1.1 101 Switching\r\nnonsense\r\n\r\n", State::invalid, 101,
       "a header line of the server's answer has no name"},
      {"a head without end past the limit", "HTTP/1.1 101 OK\r\n" + std::string(ws::kMaxHandshakeHead, 'x'),
       State::invalid, 0, "the server's answer has no end"},
  };
  for (const auto& c : cases) {
    const auto answer = ws::parse_handshake_answer(c.answer, key);
    EXPECT_EQ(answer.state, c.state) << c.name;
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.error, c.error) << c.name;
  }
  // What follows the head belongs to the frames (accepted) or the body (refused).
  const std::string accepted = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
                               good_accept + "Sec-WebSocket-Protocol: bearer\r\n\r\n\x81\x02hi";
  const auto answer = ws::parse_handshake_answer(accepted, key);
  EXPECT_EQ(accepted.substr(answer.head_bytes), "\x81\x02hi");
  EXPECT_EQ(answer.protocol, "bearer");
  EXPECT_EQ(ws::parse_handshake_answer("HTTP/1.1 403 Forbidden\r\nContent-Length: 12\r\n\r\n", key).content_length,
            12u);
}

// The payload of a client frame, checked to be masked and unmasked.
std::string unmask(const std::vector<std::uint8_t>& frame, std::size_t header) {
  EXPECT_TRUE(frame[1] & 0x80) << "client frames are masked";
  std::string out;
  for (std::size_t i = header + 4; i < frame.size(); ++i)
    out += static_cast<char>(frame[i] ^ frame[header + (i - header - 4) % 4]);
  return out;
}

TEST(WebSocketFrames, ClientFramesAreMaskedWithTheRightLength) {
  const std::array<std::uint8_t, 4> mask{0x12, 0x34, 0x56, 0x78};
  struct Case {
    std::size_t size;
    std::size_t header;
    std::vector<std::uint8_t> length_bytes;
  };
  const Case cases[] = {
      {0, 2, {0x80}},
      {125, 2, {0x80 | 125}},
      {126, 4, {0x80 | 126, 0, 126}},
      {65535, 4, {0x80 | 126, 0xff, 0xff}},
      {65536, 10, {0x80 | 127, 0, 0, 0, 0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    std::string payload(c.size, 'x');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
    const auto frame = ws::encode_text(payload, mask);
    ASSERT_EQ(frame.size(), c.header + 4 + c.size);
    EXPECT_EQ(frame[0], 0x81);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 1, frame.begin() + static_cast<long>(c.header)),
              c.length_bytes);
    EXPECT_EQ(unmask(frame, c.header), payload) << c.size;
  }
  EXPECT_EQ(ws::close_payload(1000, "bye"), (std::vector<std::uint8_t>{0x03, 0xe8, 'b', 'y', 'e'}));
  // A long reason is cut to fit a control frame, never inside a character.
  std::string long_reason;
  for (int i = 0; i < 100; ++i) long_reason += "\xc3\xa9";
  const auto cut = ws::close_payload(4001, long_reason);
  EXPECT_EQ(cut.size(), 124u);
  EXPECT_TRUE(ws::valid_utf8(std::string(cut.begin() + 2, cut.end())));
}

std::string frame(std::uint8_t first, std::string_view payload) {
  std::string out(1, static_cast<char>(first));
  if (payload.size() <= 125) {
    out += static_cast<char>(payload.size());
  } else if (payload.size() <= 0xffff) {
    out += static_cast<char>(126);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xff);
  } else {
    out += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) out += static_cast<char>((payload.size() >> (i * 8)) & 0xff);
  }
  return out + std::string(payload);
}

std::string describe(const std::vector<ws::Message>& messages) {
  std::string out;
  for (const auto& m : messages) {
    if (!out.empty()) out += " ";
    switch (m.kind) {
      case ws::Opcode::text:
        out += "text:" + m.data;
        break;
      case ws::Opcode::binary:
        out += "binary:" + std::to_string(m.data.size());
        break;
      case ws::Opcode::ping:
        out += "ping:" + m.data;
        break;
      case ws::Opcode::pong:
        out += "pong:" + m.data;
        break;
      case ws::Opcode::close:
        out += "close:" + std::to_string(m.close_code) + ":" + m.data;
        break;
      default:
        out += "?";
        break;
    }
  }
  return out;
}

TEST(WebSocketFrames, DecoderReadsServerFrames) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string messages;
    std::uint16_t error = 0;
  };
  const std::string big(70000, 'b');
  const Case cases[] = {
      {"one text", frame(0x81, R"({"type":"Results"})"), R"(text:{"type":"Results"})"},
      {"two in one read", frame(0x81, "a") + frame(0x82, "xyz"), "text:a binary:3"},
      {"16-bit length", frame(0x81, std::string(300, 'q')), "text:" + std::string(300, 'q')},
      {"64-bit length", frame(0x82, big), "binary:70000"},
      {"fragments with a ping between", frame(0x01, "hel") + frame(0x89, "p") + frame(0x00, "lo ") + frame(0x80, "you"),
       "ping:p text:hello you"},
      {"close with code and reason", frame(0x88, std::string("\x03\xe8") + "done"), "close:1000:done"},
      {"close without code", frame(0x88, ""), "close:1005:"},
      {"pong", frame(0x8a, "x"), "pong:x"},
      {"masked frame refused", "\x81\x81\x01\x02\x03\x04\x60", "", ws::kCloseProtocolError},
      {"reserved bit refused", frame(0xc1, "a"), "", ws::kCloseProtocolError},
      {"unknown opcode refused", frame(0x83, "a"), "", ws::kCloseProtocolError},
      {"continuation outside a message", frame(0x80, "a"), "", ws::kCloseProtocolError},
      {"new message inside a fragmented one", frame(0x01, "a") + frame(0x81, "b"), "", ws::kCloseProtocolError},
      {"fragmented ping", frame(0x09, "a"), "", ws::kCloseProtocolError},
      {"long ping", frame(0x89, std::string(126, 'p')), "", ws::kCloseProtocolError},
      {"close with a one-byte payload", frame(0x88, "\x03"), "", ws::kCloseProtocolError},
      {"text that is not UTF-8", frame(0x81, "\xc3\x28"), "", ws::kCloseInvalidData},
      {"surrogate in text", frame(0x81, "\xed\xa0\x80"), "", ws::kCloseInvalidData},
      {"a 64-bit length with the top bit set", std::string("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x01", 10), "",
       ws::kCloseProtocolError},
  };
  for (const auto& c : cases) {
    // Whole, and byte by byte: the decoder must not care how the bytes arrive.
    for (bool piecewise : {false, true}) {
      ws::FrameDecoder decoder(100000);
      std::vector<ws::Message> out;
      std::optional<ws::ProtocolError> error;
      if (piecewise) {
        for (char b : c.bytes)
          if (!error) error = decoder.feed(std::string_view(&b, 1), out);
      } else {
        error = decoder.feed(c.bytes, out);
      }
      EXPECT_EQ(error ? error->code : 0, c.error) << c.name << (piecewise ? " (byte by byte)" : "");
      if (!c.error) {
        EXPECT_EQ(describe(out), c.messages) << c.name << (piecewise ? " (byte by byte)" : "");
      }
    }
  }
}

TEST(WebSocketFrames, OversizedMessagesAreRefusedBeforeTheyArrive) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  const Case cases[] = {
      // Only the header: the length alone refuses it, nothing is buffered.
      {"one frame", frame(0x82, std::string(1001, 'x')).substr(0, 4)},
      {"fragments adding up", frame(0x01, std::string(600, 'x')) + frame(0x80, std::string(401, 'x')).substr(0, 4)},
  };
  for (const auto& c : cases) {
    ws::FrameDecoder decoder(1000);
    std::vector<ws::Message> out;
    auto error = decoder.feed(c.bytes, out);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code, ws::kCloseTooBig) << c.name;
    // The decoder is spent: later bytes change nothing.
    EXPECT_TRUE(decoder.feed(frame(0x81, "a"), out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
  ws::FrameDecoder decoder(1000);
  std::vector<ws::Message> out;
  EXPECT_FALSE(decoder.feed(frame(0x82, std::string(1000, 'x')), out)) << "exactly the limit";
}

}  // namespace
}  // namespace movra::speech
