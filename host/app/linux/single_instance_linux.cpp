// A Unix socket in the user's runtime directory, or, without one, in a folder of the
// temporary directory that only this user can enter, or, when another user holds that
// name, in a private folder of the user's own home. Both sides check who is at the other
// end: the first copy listens only to its own user, and a second launch hands its
// arguments (sign-in tokens among them) only to a listener of its own user. Every message
// has one deadline for the whole of it, and connections are read side by side, so clients
// that trickle or hold connections open never delay a real second launch.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <thread>

#include "app/single_instance.h"

namespace movra {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxLaunchBytes = 1 << 20;
constexpr auto kReceiveDeadline = std::chrono::seconds(2);  // for one whole launch message
constexpr auto kSendDeadline = std::chrono::seconds(5);     // for handing ours over and the answer
constexpr std::size_t kMaxPending = 64;

std::string errno_text(const std::string& step) { return step + ": " + std::strerror(errno); }

// A folder that is ours alone: created 0700, or found as a real directory (no link) owned
// by us that nobody else can enter. Anything else may be someone else's trap.
Result<std::string> private_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text("single instance: " + path));
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return fail(errno_text("single instance: " + path));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return fail("single instance: " + path + " is not a folder private to this user");
  return path;
}

// The user's cache folder: $XDG_CACHE_HOME, else ~/.cache.
std::string cache_home() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return cache;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && home[0] == '/' ? home : "") + "/.cache";
}

Result<std::string> socket_path(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0' && std::filesystem::is_directory(runtime))
    return std::string(runtime) + "/" + identifier + ".sock";
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  auto folder = private_folder((ec ? std::filesystem::path("/tmp") : tmp).string() + "/" + identifier + "-" +
                               std::to_string(getuid()));
  if (folder) return *folder + "/instance.sock";
  // Anyone can take a name in the shared temporary folder first; nobody else can in ours.
  const std::string cache = cache_home();
  std::filesystem::create_directories(cache, ec);
  auto own = private_folder(cache + "/" + identifier);
  if (!own) return fail(folder.error() + "; " + own.error());
  return *own + "/instance.sock";
}

int make_socket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool fill_address(sockaddr_un& addr, const std::string& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool peer_is_us(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid();
}

int millis_left(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

// The byte a running copy answers once its event loop has taken the launch.
constexpr char kTaken = '1';

// Sends the launch and waits for the running copy's answer, all within one deadline.
// Answers whether the running copy took it; without an answer in time it is stuck (its
// event loop no longer runs) or gone.
bool hand_over(int fd, const std::string& data) {
  const auto deadline = Clock::now() + kSendDeadline;
  std::size_t sent = 0;
  while (sent < data.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, millis_left(deadline)) <= 0) return false;
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, millis_left(deadline)) <= 0) return false;
    char answer = 0;
    ssize_t n = ::recv(fd, &answer, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return n == 1 && answer == kTaken;
  }
}

class LinuxSingleInstance final : public SingleInstance {
 public:
  LinuxSingleInstance(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0) inode_ = st.st_ino;
  }
  ~LinuxSingleInstance() override {
    release();
    if (wake_ >= 0) close(wake_);
  }
  LinuxSingleInstance(const LinuxSingleInstance&) = delete;
  LinuxSingleInstance& operator=(const LinuxSingleInstance&) = delete;

  void serve(std::function<bool(Launch)> handler) override {
    thread_ = std::thread([this, handler = std::move(handler)] { loop(handler); });
  }

  void release() override {
    if (fd_ < 0) return;
    std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    for (auto& p : pending_) close(p.fd);
    pending_.clear();
    ::close(fd_);
    fd_ = -1;
    // A later copy may have taken the name over from this one while it did not answer.
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) ::unlink(path_.c_str());
  }

 private:
  struct Pending {
    int fd;
    Clock::time_point deadline;
    std::string data;
  };

  void loop(const std::function<bool(Launch)>& handler) {
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign({{wake_, POLLIN, 0}, {fd_, POLLIN, 0}});
      int timeout = -1;
      for (const auto& p : pending_) {
        fds.push_back({p.fd, POLLIN, 0});
        timeout = timeout < 0 ? millis_left(p.deadline) : std::min(timeout, millis_left(p.deadline));
      }
      if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
      if ((fds[0].revents & POLLIN) != 0) return;  // released

      auto it = pending_.begin();
      for (std::size_t i = 2; i < fds.size() && it != pending_.end(); ++i)
        it = fds[i].revents != 0 ? read_some(it, handler) : std::next(it);
      if ((fds[1].revents & POLLIN) != 0) accept_all();
      const auto now = Clock::now();
      for (auto p = pending_.begin(); p != pending_.end();) p = p->deadline <= now ? drop(p) : std::next(p);
    }
  }

  void accept_all() {
    for (;;) {
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) return;
      if (!peer_is_us(client)) {
        ::close(client);
        continue;
      }
      if (pending_.size() >= kMaxPending) drop(pending_.begin());
      pending_.push_back({client, Clock::now() + kReceiveDeadline, {}});
    }
  }

  std::list<Pending>::iterator drop(std::list<Pending>::iterator p) {
    ::close(p->fd);
    return pending_.erase(p);
  }

  std::list<Pending>::iterator read_some(std::list<Pending>::iterator p, const std::function<bool(Launch)>& handler) {
    char buf[8192];
    ssize_t n = ::recv(p->fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return std::next(p);
    if (n < 0 || p->data.size() + static_cast<std::size_t>(std::max<ssize_t>(n, 0)) > kMaxLaunchBytes) return drop(p);
    if (n > 0) {
      p->data.append(buf, static_cast<std::size_t>(n));
      return std::next(p);
    }
    // The sender finished writing: the whole launch is here. It waits for the answer.
    auto launch = decode_launch(p->data);
    if (launch && handler(std::move(launch).value())) (void)::send(p->fd, &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return drop(p);
  }

  int fd_;
  int wake_ = -1;
  std::string path_;
  ino_t inode_ = 0;
  std::thread thread_;
  std::list<Pending> pending_;  // oldest first
};

}  // namespace

Result<InstanceClaim> claim_single_instance(const std::string& identifier, const Launch& launch) {
  auto where = socket_path(identifier);
  if (!where) return fail(where.error());
  const std::string& path = *where;
  sockaddr_un addr{};
  if (!fill_address(addr, path)) return fail("single instance: socket path too long");

  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = make_socket();
    if (fd < 0) return fail(errno_text("single instance socket"));
    mode_t old_mask = umask(0077);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old_mask);
    if (bound == 0) {
      // Non-blocking: the serving loop takes every waiting connection and then polls.
      if (::listen(fd, SOMAXCONN) != 0 || fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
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
      if (!peer_is_us(client)) {
        ::close(client);
        return fail("single instance: " + path + " is held by another user; the launch was not handed over");
      }
      bool taken = hand_over(client, encode_launch(launch));
      ::close(client);
      if (taken) {
        InstanceClaim claim;
        claim.handed_over = true;
        return claim;
      }
      // The running copy did not answer: this launch starts normally and takes the name over.
    } else {
      ::close(client);
    }
    ::unlink(path.c_str());  // stale, or held by a copy that no longer answers
  }
  return fail("single instance: could not claim " + path);
}

Result<bool> hand_to_running_instance(const std::string& identifier, const Launch& launch) {
  auto where = socket_path(identifier);
  if (!where) return fail(where.error());
  sockaddr_un addr{};
  if (!fill_address(addr, *where)) return fail("single instance: socket path too long");
  int client = make_socket();
  if (client < 0) return fail(errno_text("single instance socket"));
  if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int error = errno;
    ::close(client);
    // No socket, or one left by a copy that ended: nobody to hand it to. A stale socket is
    // left for the next real start to clear.
    if (error == ENOENT || error == ECONNREFUSED) return false;
    errno = error;
    return fail(errno_text("single instance connect"));
  }
  if (!peer_is_us(client)) {
    ::close(client);
    return fail("single instance: " + *where + " is held by another user; the launch was not handed over");
  }
  bool sent = hand_over(client, encode_launch(launch));
  ::close(client);
  if (!sent) return fail(errno_text("single instance send"));
  return true;
}

}  // namespace movra
