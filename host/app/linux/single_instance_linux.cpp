// A Unix socket in the user's runtime directory. Only connections from our own user are
// listened to, and a launch message is bounded in size and time.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/single_instance.h"

namespace movra {
namespace {

constexpr std::size_t kMaxLaunchBytes = 1 << 20;

std::string socket_path(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && std::filesystem::is_directory(runtime))
    return std::string(runtime) + "/" + identifier + ".sock";
  return "/tmp/" + identifier + "-" + std::to_string(getuid()) + ".sock";
}

std::string errno_text(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

int make_socket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool fill_address(sockaddr_un& addr, const std::string& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

class LinuxSingleInstance final : public SingleInstance {
 public:
  LinuxSingleInstance(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~LinuxSingleInstance() override {
    release();
    if (thread_.joinable()) thread_.join();
  }

  void serve(std::function<void(Launch)> handler) override {
    thread_ = std::thread([this, handler = std::move(handler)] {
      for (;;) {
        int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;  // released
        }
        if (auto launch = read_launch(client)) handler(std::move(*launch));
        ::close(client);
      }
    });
  }

  void release() override {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
  }

 private:
  static std::optional<Launch> read_launch(int client) {
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) return std::nullopt;
    timeval timeout{2, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string data;
    char buf[8192];
    for (;;) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n == 0) break;
      if (n < 0 || data.size() + static_cast<std::size_t>(n) > kMaxLaunchBytes) return std::nullopt;
      data.append(buf, static_cast<std::size_t>(n));
    }
    auto launch = decode_launch(data);
    if (!launch) return std::nullopt;
    return std::move(*launch);
  }

  int fd_;
  std::string path_;
  std::thread thread_;
};

}  // namespace

Result<InstanceClaim> claim_single_instance(const std::string& identifier, const Launch& launch) {
  const std::string path = socket_path(identifier);
  sockaddr_un addr{};
  if (!fill_address(addr, path)) return fail("single instance: socket path too long");

  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = make_socket();
    if (fd < 0) return fail(errno_text("single instance socket"));
    mode_t old_mask = umask(0077);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old_mask);
    if (bound == 0) {
      if (::listen(fd, 16) != 0) {
        ::close(fd);
        return fail(errno_text("single instance listen"));
      }
      InstanceClaim claim;
      claim.primary = std::make_unique<LinuxSingleInstance>(fd, path);
      return claim;
    }
    ::close(fd);
    if (errno != EADDRINUSE) return fail(errno_text("single instance bind"));

    // Someone holds the address: a running copy, or a socket left by one that crashed.
    int client = make_socket();
    if (client < 0) return fail(errno_text("single instance socket"));
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool sent = send_all(client, encode_launch(launch));
      ::shutdown(client, SHUT_WR);
      char ack;
      (void)::recv(client, &ack, 1, 0);  // wait until the running copy has read it all
      ::close(client);
      if (!sent) return fail(errno_text("single instance send"));
      InstanceClaim claim;
      claim.handed_over = true;
      return claim;
    }
    ::close(client);
    ::unlink(path.c_str());  // stale: nobody is listening
  }
  return fail("single instance: could not claim " + path);
}

}  // namespace movra
