// Downloading and checking an installer against a server that misbehaves in every way a
// network or a compromised mirror can: each failure leaves nothing on disk.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "update/http.h"
#include "update/minisign.h"

namespace movra::update {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MOVRA_UPDATE_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Answers each request with the canned bytes for its path, then closes the connection, so a
// test can send a wrong length, a cut body or anything else a real server library would not.
class RawServer {
 public:
  explicit RawServer(std::map<std::string, std::string> answers) : answers_(std::move(answers)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      auto it = answers_.find(path);
      std::string answer = it != answers_.end() ? it->second : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      for (std::size_t sent = 0; sent < answer.size();) {
        ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      close(c);
    }
  }

  std::map<std::string, std::string> answers_;
  int fd_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
};

std::string ok(const std::string& body, const std::string& length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\nConnection: close\r\n\r\n" + body;
}
std::string ok(const std::string& body) { return ok(body, std::to_string(body.size())); }

class UpdateDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/movra-update-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    key = *parse_public_key(fixture("trusted.pub"));
    signature = *parse_signature(fixture("prehashed.minisig"));
    file = fixture("installer.bin");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  struct Outcome {
    Result<Unit> result;
    std::optional<std::uint64_t> started;
    bool started_seen = false;
    std::uint64_t progress_total = 0;
    bool finished = false;
  };
  Outcome download(const std::string& url, std::uint64_t max_bytes = 1024 * 1024) {
    Outcome o{fail("not run")};
    DownloadEvents events{
        .started =
            [&](std::optional<std::uint64_t> length) {
              o.started_seen = true;
              o.started = length;
            },
        .progress = [&](std::uint64_t n) { o.progress_total += n; },
        .finished = [&] { o.finished = true; },
    };
    o.result = download_verified(url, target(), Verifier(signature, key), max_bytes, events, cancel);
    return o;
  }
  std::filesystem::path target() const { return dir / "movra_1.0.41_amd64.deb"; }
  bool folder_empty() const { return std::filesystem::is_empty(dir); }

  std::filesystem::path dir;
  PublicKey key;
  Signature signature;
  std::string file;
  std::atomic<bool> cancel{false};
};

TEST_F(UpdateDownload, AVerifiedFileArrivesWithItsEvents) {
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  std::ostringstream hex;
  hex << std::hex << file.size();
  chunked += hex.str() + "\r\n" + file + "\r\n0\r\n\r\n";
  RawServer server({{"/movra.deb", ok(file)},
                    {"/moved", "HTTP/1.1 302 Found\r\nLocation: /movra.deb\r\nContent-Length: 0\r\n\r\n"},
                    {"/chunked", chunked}});
  struct Case {
    const char* path;
    std::optional<std::uint64_t> declared;
  };
  for (const auto& c : std::vector<Case>{{"/movra.deb", file.size()}, {"/moved", file.size()}, {"/chunked", {}}}) {
    auto o = download(server.url(c.path));
    ASSERT_TRUE(o.result.ok()) << c.path << ": " << o.result.error();
    EXPECT_TRUE(o.started_seen && o.finished) << c.path;
    EXPECT_EQ(o.started, c.declared) << c.path;
    EXPECT_EQ(o.progress_total, file.size()) << c.path;
    std::ifstream in(target(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file) << c.path;
    EXPECT_FALSE(std::filesystem::exists(target().string() + ".part")) << c.path;
  }
}

TEST_F(UpdateDownload, EveryBadAnswerFailsAndLeavesNothingBehind) {
  std::string tampered = file;
  tampered[5] ^= 0x01;
  const std::string half = file.substr(0, file.size() / 2);
  RawServer server({
      {"/tampered", ok(tampered)},
      {"/cut", ok(half, std::to_string(file.size()))},
      {"/huge", ok(file, "2147483648")},
      {"/more-than-declared", ok(file, std::to_string(file.size() - 8))},
      {"/missing", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
      {"/server-error", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"},
      {"/to-file", "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n"},
      {"/empty", ok("")},
      {"/garbage", "this is not HTTP at all\r\n\r\n"},
  });
  struct Case {
    std::string url;
    std::uint64_t max_bytes;
    const char* error;
  };
  for (const auto& c : std::vector<Case>{
           {server.url("/tampered"), 1024, "signature does not match"},
           {server.url("/cut"), 1024, "Download: "},
           {server.url("/huge"), 256 * 1024 * 1024, "larger than 256 MiB"},
           // Only the declared bytes are kept, never what follows them.
           {server.url("/more-than-declared"), 1024, "signature does not match"},
           {server.url("/missing"), 1024, "HTTP 404"},
           {server.url("/server-error"), 1024, "HTTP 500"},
           {server.url("/to-file"), 1024, "Download: "},
           {server.url("/empty"), 1024, "signature does not match"},
           {server.url("/garbage"), 1024, "Download: "},
           {server.url("/tampered"), 10, "larger than"},  // no more than the limit, even undeclared
           {"http://127.0.0.1:1/closed", 1024, "Download: "},
           {"ftp://127.0.0.1/movra.deb", 1024, "Download: "},
       }) {
    auto o = download(c.url, c.max_bytes);
    ASSERT_FALSE(o.result.ok()) << c.url;
    EXPECT_NE(o.result.error().find(c.error), std::string::npos) << c.url << ": " << o.result.error();
    EXPECT_FALSE(o.finished) << c.url;
    EXPECT_TRUE(folder_empty()) << c.url << " left a file behind";
  }
}

TEST_F(UpdateDownload, AFormerDownloadIsReplacedNotTrusted) {
  // A stale file at the target (an earlier, interrupted or tampered attempt) must not survive a
  // failed download and be mistaken for the verified one.
  { std::ofstream(target()) << "stale"; }
  RawServer server({{"/cut", ok(file.substr(0, 4), std::to_string(file.size()))}});
  auto o = download(server.url("/cut"));
  ASSERT_FALSE(o.result.ok());
  EXPECT_TRUE(folder_empty());
}

TEST_F(UpdateDownload, ManifestFetchReportsTheStatusAndCapsTheBody) {
  RawServer server({{"/latest.json", ok(R"({"version":"1.0.41"})")},
                    {"/big.json", ok(std::string(100, 'x'))},
                    {"/gone.json", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"}});
  auto good = fetch_text(server.url("/latest.json"), 64, cancel);
  ASSERT_TRUE(good.ok()) << good.error().message;
  EXPECT_EQ(*good, R"({"version":"1.0.41"})");
  auto big = fetch_text(server.url("/big.json"), 64, cancel);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().message.find("larger than"), std::string::npos) << big.error().message;
  auto gone = fetch_text(server.url("/gone.json"), 64, cancel);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().http_status, 404);
  auto refused = fetch_text("http://127.0.0.1:1/latest.json", 64, cancel);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().http_status, 0);
  EXPECT_EQ(refused.error().message.rfind("Check: ", 0), 0U) << refused.error().message;
}

// Run by CTest in a mount namespace with a 64 KiB tmpfs (update_full_disk): the disk fills
// during the download.
TEST(UpdateFullDisk, AFullDiskFailsTheDownloadAndFreesTheSpace) {
  const char* small_disk = std::getenv("MOVRA_SMALL_DISK");
  if (small_disk == nullptr) GTEST_SKIP() << "needs the small disk of update_full_disk";
  const std::filesystem::path updates = std::filesystem::path(small_disk) / "updates";
  std::string big(1024 * 1024, 'm');
  RawServer server({{"/big.deb", ok(big)}});
  std::atomic<bool> cancel{false};
  auto o = download_verified(
      server.url("/big.deb"), (updates / "movra_1.0.41_amd64.deb").string(),
      Verifier(*parse_signature(fixture("prehashed.minisig")), *parse_public_key(fixture("trusted.pub"))),
      4 * 1024 * 1024, {}, cancel);
  ASSERT_FALSE(o.ok());
  EXPECT_NE(o.error().find("No space left on device"), std::string::npos) << o.error();
  EXPECT_TRUE(std::filesystem::is_empty(updates));
}

}  // namespace
}  // namespace movra::update
