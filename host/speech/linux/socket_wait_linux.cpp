#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

#include "speech/socket_wait.h"

namespace movra::speech {

struct SocketWaiter::State {
  int event_fd = -1;
};

SocketWaiter::SocketWaiter() : state_(std::make_unique<State>()) {
  state_->event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state_->event_fd < 0) throw std::runtime_error("eventfd failed");
}

SocketWaiter::~SocketWaiter() { close(state_->event_fd); }

void SocketWaiter::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(state_->event_fd, &one, sizeof one);
}

WaitResult SocketWaiter::wait(curl_socket_t socket, bool want_write, int timeout_ms) {
  pollfd fds[2] = {{socket, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0}, {state_->event_fd, POLLIN, 0}};
  WaitResult result;
  if (poll(fds, 2, timeout_ms) <= 0) return result;
  if (fds[1].revents & POLLIN) {
    std::uint64_t count = 0;
    [[maybe_unused]] auto read_bytes = read(state_->event_fd, &count, sizeof count);
  }
  result.readable = (fds[0].revents & POLLIN) != 0;
  result.writable = (fds[0].revents & POLLOUT) != 0;
  result.failed = (fds[0].revents & (POLLERR | POLLNVAL)) != 0;
  // A hang-up still lets the last bytes be read; the read then sees the end.
  if (fds[0].revents & POLLHUP) result.readable = true;
  return result;
}

}  // namespace movra::speech
