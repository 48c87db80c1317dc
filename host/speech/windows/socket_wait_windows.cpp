// Winsock cannot poll an event object together with a socket, so the wake-up is a UDP
// socket on the loopback that sends itself one byte.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "speech/socket_wait.h"

namespace movra::speech {

struct SocketWaiter::State {
  SOCKET wake = INVALID_SOCKET;
};

SocketWaiter::SocketWaiter() : state_(std::make_unique<State>()) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  state_->wake = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (state_->wake == INVALID_SOCKET) throw std::runtime_error("the wake-up socket could not be made");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  u_long nonblocking = 1;
  if (bind(state_->wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(state_->wake, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      connect(state_->wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ioctlsocket(state_->wake, FIONBIO, &nonblocking) != 0) {
    closesocket(state_->wake);
    WSACleanup();
    throw std::runtime_error("the wake-up socket could not be bound");
  }
}

SocketWaiter::~SocketWaiter() {
  closesocket(state_->wake);
  WSACleanup();
}

void SocketWaiter::wake() {
  const char one = 1;
  send(state_->wake, &one, 1, 0);
}

WaitResult SocketWaiter::wait(curl_socket_t socket, bool want_write, int timeout_ms) {
  WSAPOLLFD fds[2] = {{socket, static_cast<SHORT>(POLLRDNORM | (want_write ? POLLWRNORM : 0)), 0},
                      {state_->wake, POLLRDNORM, 0}};
  WaitResult result;
  if (WSAPoll(fds, 2, timeout_ms) <= 0) return result;
  if (fds[1].revents & POLLRDNORM) {
    char drained[64];
    while (recv(state_->wake, drained, sizeof drained, 0) > 0) {
    }
  }
  result.readable = (fds[0].revents & (POLLRDNORM | POLLHUP)) != 0;
  result.writable = (fds[0].revents & POLLWRNORM) != 0;
  result.failed = (fds[0].revents & (POLLERR | POLLNVAL)) != 0;
  return result;
}

}  // namespace movra::speech
