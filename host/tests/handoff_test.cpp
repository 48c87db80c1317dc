#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include "signin/handoff.h"
#include "signin/sealed_signin.h"

namespace movra::signin {
namespace {

constexpr const char* kService = "https://movra.example";
constexpr const char* kPath = "/desktop-auth/handoff";

// What the page sends: the pair and its proof, sealed to the key of a pending sign-in.
std::string seal(const std::string& key_base64url, const std::string& plaintext) {
  unsigned char key[crypto_box_PUBLICKEYBYTES];
  std::size_t size = 0;
  EXPECT_EQ(sodium_base642bin(key, sizeof key, key_base64url.data(), key_base64url.size(), nullptr, &size, nullptr,
                              sodium_base64_VARIANT_URLSAFE_NO_PADDING),
            0);
  std::vector<unsigned char> box(crypto_box_SEALBYTES + plaintext.size());
  crypto_box_seal(box.data(), reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(), key);
  std::string out(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

std::string sealed_body(const std::string& key, const std::string& plaintext) {
  return R"({"sealed":")" + seal(key, plaintext) + R"("})";
}

const std::string kPairProof = R"({"access_token":"A","refresh_token":"R","proof":"p-1"})";

// Decide's rules with a stand-in for the keys: "box:" followed by the plaintext opens, for
// the sign-in "T1"; anything else was sealed to some other key.
std::optional<Opened> open_test_box(std::string_view sealed) {
  if (!sealed.starts_with("box:")) return std::nullopt;
  return Opened{std::string(sealed.substr(4)), "T1"};
}
std::string box(const std::string& plaintext) { return nlohmann::json{{"sealed", "box:" + plaintext}}.dump(); }
const std::string kPair = box(kPairProof);

TEST(EncodeToken, PercentEncodesAllButUnreserved) {
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{
           {"abcXYZ019-._~", "abcXYZ019-._~"},
           {"a+b/c=d", "a%2Bb%2Fc%3Dd"},
           {"two words", "two%20words"},
           {"caf\xC3\xA9", "caf%C3%A9"},
           {"%&?#", "%25%26%3F%23"},
           {"", ""},
       })
    EXPECT_EQ(encode_token(c.in), c.out) << c.in;
  EXPECT_EQ(signin_url("a.b+c", "r/1"), "movra://auth?access_token=a.b%2Bc&refresh_token=r%2F1");
  EXPECT_EQ(signin_url("a", "r", "t-_1"), "movra://auth?access_token=a&refresh_token=r&ticket=t-_1");
}

TEST(OriginAllowed, ExactServiceOriginsAndLoopbackPages) {
  for (std::string_view ok : {"https://movra.example", "https://www.movra.example", "http://localhost:3000",
                              "http://localhost:5173", "http://127.0.0.1:54321", "http://127.0.0.1:80"})
    EXPECT_TRUE(origin_allowed(ok, kService)) << ok;
  for (std::string_view bad : {"",
                               "null",
                               "https://movra.example/",
                               "https://MOVRA.example",
                               "http://movra.example",
                               "https://evil.example",
                               "https://www.movra.example.evil.example",
                               "https://movra.example.evil.example",
                               "http://127.0.0.1.evil.example:80",
                               "http://localhost",
                               "https://localhost:3000",
                               "http://localhost.evil.example:3000",
                               "movra-app://localhost",
                               "http://127.0.0.1:54321.evil.example",
                               "http://localhost:evil.example",
                               "http://localhost:3000/",
                               "http://localhost:3000@evil.example",
                               "http://127.0.0.1:",
                               "http://127.0.0.1:99999",
                               "http://localhost:080"})
    EXPECT_FALSE(origin_allowed(bad, kService)) << bad;
}

struct DecideCase {
  std::string name;
  Request request;
  int status;
  std::string body;
  bool delivers;
};

class Decide : public ::testing::TestWithParam<DecideCase> {};

TEST_P(Decide, FollowsTheRules) {
  const auto& c = GetParam();
  Answer a = decide(c.request, kPath, kService, open_test_box);
  EXPECT_EQ(a.status, c.status);
  EXPECT_EQ(a.body, c.body);
  EXPECT_EQ(a.deep_link.has_value(), c.delivers);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Decide,
    ::testing::Values(
        DecideCase{"preflight_anywhere", {"OPTIONS", "/anything", std::nullopt, ""}, 204, "OK", false},
        DecideCase{"service_origin", {"POST", kPath, kService, kPair}, 200, "p-1", true},
        DecideCase{"www_origin", {"POST", kPath, "https://www.movra.example", kPair}, 200, "p-1", true},
        DecideCase{"query_after_path", {"POST", std::string(kPath) + "?from=web", kService, kPair}, 200, "p-1", true},
        DecideCase{"local_dev_page", {"POST", kPath, "http://localhost:5173", kPair}, 200, "p-1", true},
        DecideCase{"empty_access_token",
                   {"POST", kPath, kService, box(R"({"access_token":"","refresh_token":"R","proof":"p"})")},
                   200,
                   "p",
                   true},
        DecideCase{"other_origin", {"POST", kPath, "https://evil.example", kPair}, 403, "Origin not allowed", false},
        DecideCase{"no_origin", {"POST", kPath, std::nullopt, kPair}, 403, "Origin not allowed", false},
        DecideCase{"not_json", {"POST", kPath, kService, "access_token=A"}, 400, "Missing token", false},
        // The pair in the clear, as anyone on the port would read it, is not taken.
        DecideCase{"pair_in_the_clear",
                   {"POST", kPath, kService, R"({"access_token":"A","refresh_token":"R"})"},
                   400,
                   "Missing token",
                   false},
        DecideCase{"sealed_to_another_key",
                   {"POST", kPath, kService, R"({"sealed":"c29tZXRoaW5nIGVsc2U="})"},
                   403,
                   "Not sealed for a sign-in of this app",
                   false},
        DecideCase{"sealed_not_a_string", {"POST", kPath, kService, R"({"sealed":1})"}, 400, "Missing token", false},
        DecideCase{"box_not_json", {"POST", kPath, kService, box("A R p")}, 400, "Missing token", false},
        DecideCase{"no_refresh",
                   {"POST", kPath, kService, box(R"({"access_token":"A","proof":"p"})")},
                   400,
                   "Missing token",
                   false},
        DecideCase{"empty_refresh",
                   {"POST", kPath, kService, box(R"({"access_token":"A","refresh_token":"","proof":"p"})")},
                   400,
                   "Missing token",
                   false},
        DecideCase{"numeric_access",
                   {"POST", kPath, kService, box(R"({"access_token":1,"refresh_token":"R","proof":"p"})")},
                   400,
                   "Missing token",
                   false},
        DecideCase{"no_proof",
                   {"POST", kPath, kService, box(R"({"access_token":"A","refresh_token":"R"})")},
                   400,
                   "Missing token",
                   false},
        DecideCase{"array_body", {"POST", kPath, kService, "[]"}, 400, "Missing token", false},
        DecideCase{"get_on_path", {"GET", kPath, kService, ""}, 404, "Not Found", false},
        DecideCase{"post_elsewhere", {"POST", "/other", kService, kPair}, 404, "Not Found", false},
        DecideCase{
            "path_with_suffix", {"POST", std::string(kPath) + "EVIL/../x", kService, kPair}, 404, "Not Found", false},
        DecideCase{"path_below", {"POST", std::string(kPath) + "/x", kService, kPair}, 404, "Not Found", false}),
    [](const auto& info) { return info.param.name; });

TEST(Decide, DeliveredLinkNamesTheSignInItAnswered) {
  Answer a = decide({"POST", kPath, kService, kPair}, kPath, kService, open_test_box);
  EXPECT_EQ(a.deep_link, "movra://auth?access_token=A&refresh_token=R&ticket=T1");
}

TEST(PendingSignIns, OpensWhatWasSealedToAPendingKeyOnce) {
  PendingSignIns keys;
  auto first = keys.begin();
  auto second = keys.begin();
  EXPECT_NE(first.key, second.key);
  EXPECT_NE(first.ticket, second.ticket);
  EXPECT_EQ(first.key.size(), 43u);  // 32 bytes, URL-safe base64 without padding

  const std::string sealed = seal(second.key, kPairProof);
  auto opened = keys.open(sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->plaintext, kPairProof);
  EXPECT_EQ(opened->ticket, second.ticket);
  // One-time: the same box, or a new one to the same key, opens nothing more.
  EXPECT_FALSE(keys.open(sealed));
  EXPECT_FALSE(keys.open(seal(second.key, kPairProof)));
  EXPECT_EQ(keys.open(seal(first.key, "x"))->ticket, first.ticket);
  EXPECT_EQ(keys.pending(), 0u);
}

TEST(PendingSignIns, RefusesWhatNoPendingKeyOpens) {
  using namespace std::chrono_literals;
  const auto t0 = PendingSignIns::Clock::time_point{} + 1h;
  PendingSignIns keys(2, 10min);
  auto evicted = keys.begin(t0);
  auto expiring = keys.begin(t0 + 1min);
  auto kept = keys.begin(t0 + 5min);  // the third key pushes out the oldest
  auto foreign = PendingSignIns().begin();
  for (const auto& [name, sealed] : std::vector<std::pair<std::string, std::string>>{
           {"evicted", seal(evicted.key, "x")},
           {"another client's key", seal(foreign.key, "x")},
           {"not base64", "%%%"},
           {"too short for a box", "AAAA"},
           {"empty", ""},
       })
    EXPECT_FALSE(keys.open(sealed, t0 + 6min)) << name;
  EXPECT_FALSE(keys.open(seal(expiring.key, "x"), t0 + 11min)) << "expired";
  EXPECT_TRUE(keys.open(seal(kept.key, "x"), t0 + 11min));
  EXPECT_FALSE(keys.open(seal(kept.key, "x"), t0 + 11min));
}

// A box the sign-in page's own sealing code (pages/desktopAuth/sealedBox.ts) made for this
// key pair: libsodium opens it, so page and host speak the same sealed box.
TEST(PendingSignIns, OpensABoxSealedByTheSignInPage) {
  auto bytes = [](std::string_view text, int variant) {
    std::vector<unsigned char> out(text.size());
    std::size_t size = 0;
    EXPECT_EQ(sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, nullptr, variant), 0);
    out.resize(size);
    return out;
  };
  auto pk = bytes("myOllpHtQVCbIpqiTdA2xbZgsZLBHeJcnE5wPMlSEEk", sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  auto sk = bytes("pOq6Rp6C/nquekjopIK00aJakQA2VLDBMMIH0oVCd0s=", sodium_base64_VARIANT_ORIGINAL);
  auto box = bytes(
      "UZ32UBLxFMeljDLZb6WoEDD7ANMbMZpiRETOWOuF2x7QicAYxyfoROhch5IdoZvNRjHWDiXhZsqoqmfHdG3JgNJW8IqX1YYQdPGw4fmDO7jBav6t"
      "T7VdqzLsbERsqaeOEWd6DQ==",
      sodium_base64_VARIANT_ORIGINAL);
  ASSERT_EQ(pk.size(), crypto_box_PUBLICKEYBYTES);
  ASSERT_EQ(sk.size(), crypto_box_SECRETKEYBYTES);
  std::string plain(box.size() - crypto_box_SEALBYTES, '\0');
  ASSERT_EQ(crypto_box_seal_open(reinterpret_cast<unsigned char*>(plain.data()), box.data(), box.size(), pk.data(),
                                 sk.data()),
            0);
  EXPECT_EQ(plain, R"({"access_token":"A","refresh_token":"R","proof":"p"})");
}

// The real server on a free port, spoken to as browsers and misbehaving clients would.
class HandoffServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server closes on clients still sending (a refused body): a write then fails
    // instead of ending the test process.
    signal(SIGPIPE, SIG_IGN);
    auto started = start_handoff_server(
        0, kPath, kService, [this](std::string_view sealed) { return keys.open(sealed); },
        [this](const std::string& url) {
          std::lock_guard lock(mutex);
          delivered.push_back(url);
        });
    ASSERT_TRUE(started.ok()) << started.error();
    server = std::move(*started);
  }

  httplib::Client client() {
    httplib::Client c(kHandoffHost, server->port());
    c.set_read_timeout(5, 0);
    return c;
  }

  // Sends raw bytes and returns what came back (empty when the server closed on us). The
  // server answers one request per connection and then closes, which ends the read.
  std::string raw(const std::string& bytes) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server->port()));
    inet_pton(AF_INET, kHandoffHost, &addr.sin_addr);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return out;
  }

  int open_connection() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server->port()));
    inet_pton(AF_INET, kHandoffHost, &addr.sin_addr);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }

  void expect_still_serving() {
    auto res = client().Options("/");
    ASSERT_TRUE(res) << "the server stopped answering";
    EXPECT_EQ(res->status, 204);
  }

  // A hand-over as the page makes it, for a sign-in begun just now.
  std::string pair(const std::string& plaintext = kPairProof) { return sealed_body(keys.begin().key, plaintext); }

  PendingSignIns keys{64};
  std::unique_ptr<HandoffServer> server;
  std::mutex mutex;
  std::vector<std::string> delivered;
};

TEST_F(HandoffServerTest, EveryAnswerCarriesTheCorsHeaders) {
  auto c = client();
  for (int i = 0; i < 3; ++i) {
    auto res = i == 0 ? c.Options("/x") : i == 1 ? c.Get("/x") : c.Post(kPath, pair(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "POST, OPTIONS");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Private-Network"), "true");
  }
}

TEST_F(HandoffServerTest, DeliversTheEncodedPairOnceAndAnswersTheProof) {
  auto started = keys.begin();
  const std::string body =
      sealed_body(started.key, "{\"access_token\":\"a+b/c=\",\"refresh_token\":\"r \xC3\xA9\",\"proof\":\"n0nce\"}");
  auto res = client().Post(std::string(kPath) + "?x=1", {{"Origin", kService}}, body, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "n0nce");
  // The same box again (a replay) is refused: the key is used up.
  auto again = client().Post(kPath, {{"Origin", kService}}, body, "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
  std::lock_guard lock(mutex);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], "movra://auth?access_token=a%2Bb%2Fc%3D&refresh_token=r%20%C3%A9&ticket=" + started.ticket);
}

TEST_F(HandoffServerTest, TheFirstOriginHeaderCounts) {
  auto request = [&](const std::string& first, const std::string& second) {
    std::string body = pair();
    return raw(
        "POST " + std::string(kPath) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + first + "\r\norigin: " + second +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  EXPECT_NE(request("https://evil.example", kService).find("403"), std::string::npos);
  EXPECT_NE(request(kService, "https://evil.example").find("200 OK"), std::string::npos);
  std::lock_guard lock(mutex);
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(HandoffServerTest, SurvivesHostileClients) {
  // A body of several megabytes is refused without being read.
  auto big = client().Post(kPath, {{"Origin", kService}}, std::string(5 << 20, 'x'), "application/json");
  if (big) {
    EXPECT_NE(big->status, 200);
  }
  expect_still_serving();

  // A malformed request line.
  EXPECT_EQ(raw("NOT A REQUEST\r\n\r\n").find("200"), std::string::npos);
  expect_still_serving();

  // A request that never finishes sending: the read timeout frees the worker.
  std::thread stalled([this] {
    raw("POST " + std::string(kPath) + " HTTP/1.1\r\nHost: x\r\nOrigin: " + kService +
        "\r\nContent-Length: 100\r\n\r\n{");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  expect_still_serving();
  stalled.join();

  std::lock_guard lock(mutex);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(HandoffServerTest, ADeclaredOversizedBodyIsRefusedAtOnce) {
  // Nothing of the body is sent: the answer comes from the declaration alone.
  std::string answer = raw("POST " + std::string(kPath) + " HTTP/1.1\r\nHost: x\r\nOrigin: " + kService +
                           "\r\nContent-Length: 10485760\r\n\r\n");
  EXPECT_NE(answer.find("HTTP/1.1 413"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Access-Control-Allow-Origin: *"), std::string::npos);
}

TEST_F(HandoffServerTest, EndlessHeadersAreCutOff) {
  // Header lines without end: the server answers 431 and closes long before 1 MiB is in.
  int fd = open_connection();
  const std::string line = "X-Filler: " + std::string(100, 'a') + "\r\n";
  std::string start = "POST " + std::string(kPath) + " HTTP/1.1\r\n";
  send(fd, start.data(), start.size(), MSG_NOSIGNAL);
  std::size_t sent = 0;
  while (sent < (1u << 20)) {
    ssize_t n = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  EXPECT_LT(sent, 1u << 20) << "the server kept reading header lines";
  close(fd);
  expect_still_serving();
}

TEST_F(HandoffServerTest, SlowClientsHoldNoHandOverUp) {
  // 30 clients that send one header line every 200 ms and never finish.
  std::atomic<bool> stop = false;
  std::vector<std::thread> slow;
  std::atomic<int> cut_off = 0;
  for (int i = 0; i < 30; ++i) {
    slow.emplace_back([&] {
      int fd = open_connection();
      std::string start = "POST " + std::string(kPath) + " HTTP/1.1\r\n";
      send(fd, start.data(), start.size(), MSG_NOSIGNAL);
      // Sixty lines would take 12 s; the whole-request deadline ends it well before.
      for (int n = 0; n < 60 && !stop; ++n) {
        if (send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) <= 0) {
          ++cut_off;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      close(fd);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // 20 browsers hand over at the same time, each giving up after 2 s as the page would.
  std::vector<std::thread> browsers;
  std::atomic<int> answered = 0;
  for (int i = 0; i < 20; ++i) {
    browsers.emplace_back([&, body = pair()] {
      httplib::Client c(kHandoffHost, server->port());
      c.set_connection_timeout(2, 0);
      c.set_read_timeout(2, 0);
      auto res = c.Post(kPath, {{"Origin", kService}}, body, "application/json");
      if (res && res->status == 200) ++answered;
    });
  }
  for (auto& b : browsers) b.join();
  EXPECT_EQ(answered, 20);
  for (auto& t : slow) t.join();
  EXPECT_EQ(cut_off, 30) << "a slow client was kept past the request deadline";
  stop = true;
  std::lock_guard lock(mutex);
  EXPECT_EQ(delivered.size(), 20u);
}

TEST_F(HandoffServerTest, ASecondServerOnTheSamePortFailsToBind) {
  auto second = start_handoff_server(server->port(), kPath, kService, open_test_box, [](const std::string&) {});
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().find("127.0.0.1:"), std::string::npos);
}

}  // namespace
}  // namespace movra::signin
