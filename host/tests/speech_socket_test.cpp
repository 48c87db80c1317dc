// The host's speech socket against a small WebSocket server on the loopback: audio and texts
// reach the server masked and in order, its texts and close reach the socket's owner.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "speech/speech_socket.h"

namespace movra::speech {
namespace {

using namespace std::chrono_literals;

struct ClientFrame {
  std::uint8_t opcode = 0;
  std::string payload;
};

// One connection at a time, run by `serve` on its own thread.
class TestServer {
 public:
  explicit TestServer(std::function<void(TestServer&)> serve) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this, serve = std::move(serve)] {
      connection_ = accept(listener_, nullptr, nullptr);
      if (connection_ >= 0) serve(*this);
    });
  }
  ~TestServer() {
    thread_.join();
    if (connection_ >= 0) ::close(connection_);
    ::close(listener_);
  }

  ws::Endpoint endpoint(const std::string& path = "/v1/listen?model=x") const {
    return *ws::parse_url("ws://127.0.0.1:" + std::to_string(port_) + path);
  }

  // The upgrade request, whole.
  std::string read_request() {
    std::string request;
    char c;
    while (request.find("\r\n\r\n") == std::string::npos && ::recv(connection_, &c, 1, 0) == 1) request += c;
    return request;
  }
  void accept_upgrade(const std::string& request) {
    const auto at = request.find("Sec-WebSocket-Key: ") + 19;
    const std::string key = request.substr(at, request.find("\r\n", at) - at);
    write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
          ws::accept_for_key(key) + "\r\n\r\n");
  }
  void write(const std::string& bytes) { ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void write_frame(std::uint8_t first, const std::string& payload) {
    std::string frame{static_cast<char>(first), static_cast<char>(payload.size())};
    write(frame + payload);
  }
  void hang_up() { ::shutdown(connection_, SHUT_RDWR); }

  // The next client frame, unmasked; nullopt when the connection ended or a frame was unmasked.
  std::optional<ClientFrame> read_frame() {
    std::uint8_t head[2];
    if (!read_exact(head, 2) || !(head[1] & 0x80)) return std::nullopt;
    std::uint64_t length = head[1] & 0x7f;
    if (length == 126) {
      std::uint8_t ext[2];
      if (!read_exact(ext, 2)) return std::nullopt;
      length = (ext[0] << 8) | ext[1];
    } else if (length == 127) {
      std::uint8_t ext[8];
      if (!read_exact(ext, 8)) return std::nullopt;
      length = 0;
      for (auto b : ext) length = (length << 8) | b;
    }
    std::uint8_t mask[4];
    std::string payload(length, '\0');
    if (!read_exact(mask, 4) || !read_exact(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size()))
      return std::nullopt;
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    return ClientFrame{static_cast<std::uint8_t>(head[0] & 0x0f), payload};
  }

 private:
  bool read_exact(std::uint8_t* out, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
      const auto n = ::recv(connection_, out + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  int listener_ = -1;
  int connection_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// What the socket's owner was told.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> messages;
  std::optional<std::pair<std::uint16_t, std::string>> closed;

  SocketEvents events() {
    return {[this](std::string text) {
              std::lock_guard lock(mutex);
              messages.push_back(std::move(text));
              changed.notify_all();
            },
            [this](std::uint16_t code, std::string reason) {
              std::lock_guard lock(mutex);
              closed.emplace(code, std::move(reason));
              changed.notify_all();
            }};
  }
  // Waits for the close (bounded, so a fault fails the test instead of hanging it).
  bool wait_closed() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return closed.has_value(); });
  }
};

TEST(SpeechSocket, CarriesAudioAndTextsBothWaysAndAnswersPingAndClose) {
  std::promise<std::vector<ClientFrame>> frames_seen;
  std::promise<std::string> request_seen;
  TestServer server([&](TestServer& s) {
    auto request = s.read_request();
    request_seen.set_value(request);
    s.accept_upgrade(request);
    std::vector<ClientFrame> frames;
    // The audio and the text the client sends first.
    for (int i = 0; i < 2; ++i)
      if (auto f = s.read_frame()) frames.push_back(*f);
    s.write_frame(0x81, R"({"type":"Results"})");
    s.write_frame(0x89, "p");
    if (auto pong = s.read_frame()) frames.push_back(*pong);
    s.write_frame(0x88, std::string("\x03\xe8") + "bye");
    if (auto echo = s.read_frame()) frames.push_back(*echo);
    frames_seen.set_value(frames);
    s.hang_up();
  });
  Seen seen;
  auto socket = SpeechSocket::open(server.endpoint(), {"bearer", "tok"}, "movra-app://localhost", seen.events());
  ASSERT_TRUE(socket) << socket.error();
  std::vector<std::uint8_t> chunk(1280);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 7);
  (*socket)->send_audio(chunk);
  (*socket)->send_text(R"({"type":"Finalize"})");
  ASSERT_TRUE(seen.wait_closed());

  const auto request = request_seen.get_future().get();
  EXPECT_TRUE(request.starts_with("GET /v1/listen?model=x HTTP/1.1\r\n"));
  EXPECT_NE(request.find("\r\nOrigin: movra-app://localhost\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nSec-WebSocket-Protocol: bearer, tok\r\n"), std::string::npos);

  const auto frames = frames_seen.get_future().get();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].opcode, 2);
  EXPECT_EQ(frames[0].payload, std::string(chunk.begin(), chunk.end()));
  EXPECT_EQ(frames[1].opcode, 1);
  EXPECT_EQ(frames[1].payload, R"({"type":"Finalize"})");
  EXPECT_EQ(frames[2].opcode, 0xa);
  EXPECT_EQ(frames[2].payload, "p");
  EXPECT_EQ(frames[3].opcode, 8);
  EXPECT_EQ(frames[3].payload, "\x03\xe8");
  EXPECT_EQ(seen.messages, std::vector<std::string>{R"({"type":"Results"})"});
  EXPECT_EQ(seen.closed, std::make_pair(std::uint16_t{1000}, std::string("bye")));
  EXPECT_TRUE((*socket)->finished());
}

TEST(SpeechSocket, ClosesWithTheOwnersCodeAndSeesAHangUp) {
  struct Case {
    const char* name;
    bool owner_closes;
    std::uint16_t code;
    std::string reason;
  };
  const Case cases[] = {
      {"the owner closes, the server echoes", true, 4001, "dead-socket"},
      {"the server hangs up without a close frame", false, ws::kCloseAbnormal, ""},
  };
  for (const auto& c : cases) {
    std::promise<std::optional<ClientFrame>> close_seen;
    TestServer server([&](TestServer& s) {
      s.accept_upgrade(s.read_request());
      if (!c.owner_closes) {
        s.hang_up();
        close_seen.set_value(std::nullopt);
        return;
      }
      auto frame = s.read_frame();
      close_seen.set_value(frame);
      if (frame) s.write_frame(0x88, frame->payload);
      s.hang_up();
    });
    Seen seen;
    auto socket = SpeechSocket::open(server.endpoint(), {}, "movra-app://localhost", seen.events());
    ASSERT_TRUE(socket) << socket.error();
    if (c.owner_closes) (*socket)->close(c.code, c.reason);
    ASSERT_TRUE(seen.wait_closed()) << c.name;
    EXPECT_EQ(seen.closed, std::make_pair(c.code, c.reason)) << c.name;
    auto frame = close_seen.get_future().get();
    if (c.owner_closes) {
      ASSERT_TRUE(frame) << c.name;
      EXPECT_EQ(frame->opcode, 8);
      EXPECT_EQ(frame->payload, std::string("\x0f\xa1") + c.reason) << c.name;
    }
  }
}

TEST(SpeechSocket, AFailedUpgradeSaysWhy) {
  struct Case {
    const char* name;
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {"refused with a body", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 9\r\n\r\nbad token", "HTTP 401: bad token"},
      {"refused without a body", "HTTP/1.1 402 Payment Required\r\nContent-Length: 0\r\n\r\n", "HTTP 402"},
      {"a wrong accept value",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
       "x\r\n\r\n",
       "the server's Sec-WebSocket-Accept does not match the key"},
      {"no answer at all", "", "the server did not answer the upgrade"},
  };
  for (const auto& c : cases) {
    TestServer server([&](TestServer& s) {
      s.read_request();
      s.write(c.answer);
      s.hang_up();
    });
    Seen seen;
    auto socket = SpeechSocket::open(server.endpoint(), {}, "movra-app://localhost", seen.events());
    ASSERT_FALSE(socket) << c.name;
    EXPECT_EQ(socket.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace movra::speech
