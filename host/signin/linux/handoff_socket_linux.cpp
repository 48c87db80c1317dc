// The hand-off server's sockets on Linux: poll(2), and an eventfd to end the wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signin/handoff.h"
#include "signin/handoff_socket.h"

namespace movra::signin::net {
namespace {

int fd_of(Socket s) { return static_cast<int>(s); }

Error failed(const char* step) { return fail(std::string(step) + std::strerror(errno)); }

}  // namespace

Result<Socket> listen_loopback(int port, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("");
  // SO_REUSEPORT would let a second process bind the same port and take a share of the
  // hand-overs; the port must be ours alone.
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, kHandoffHost, &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    auto error = failed("");
    close(fd);
    return error;
  }
  if (listen(fd, backlog) != 0) {
    auto error = failed("listen: ");
    close(fd);
    return error;
  }
  return Socket{fd};
}

int local_port(Socket listener) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd_of(listener), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  return ntohs(addr.sin_port);
}

Socket accept_client(Socket listener) {
  int fd = accept4(fd_of(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : Socket{fd};
}

long receive(Socket socket, char* buffer, std::size_t size) {
  ssize_t n = recv(fd_of(socket), buffer, size, 0);
  if (n >= 0) return static_cast<long>(n);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kBroken;
}

long send_some(Socket socket, const char* data, std::size_t size) {
  ssize_t n = send(fd_of(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return static_cast<long>(n);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kBroken;
}

void finish_sending(Socket socket) { shutdown(fd_of(socket), SHUT_WR); }

void close_socket(Socket socket) { close(fd_of(socket)); }

bool wait(std::vector<Watch>& watches, int timeout_ms) {
  std::vector<pollfd> fds;
  fds.reserve(watches.size());
  for (const auto& w : watches) fds.push_back({fd_of(w.socket), static_cast<short>(w.write ? POLLOUT : POLLIN), 0});
  if (poll(fds.data(), fds.size(), timeout_ms) < 0) {
    for (auto& w : watches) w.ready = false;
    return errno == EINTR;
  }
  for (std::size_t i = 0; i < watches.size(); ++i) watches[i].ready = fds[i].revents != 0;
  return true;
}

Result<Socket> make_waker() {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return failed("eventfd: ");
  return Socket{fd};
}

void wake(Socket waker) {
  std::uint64_t one = 1;
  (void)!write(fd_of(waker), &one, sizeof one);
}

}  // namespace movra::signin::net
