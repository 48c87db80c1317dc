// The hand-off server's sockets on Winsock: WSAPoll, and a loopback UDP socket connected
// to itself to end the wait (Winsock has no eventfd or pipe to poll).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "app/windows/win_text.h"
#include "signin/handoff.h"
#include "signin/handoff_socket.h"

namespace movra::signin::net {
namespace {

SOCKET raw(Socket s) { return static_cast<SOCKET>(s); }
Socket ours(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s); }

Error failed(const char* step) { return fail(std::string(step) + win::error_text(WSAGetLastError())); }

bool started() {
  static const bool ok = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

// Not inherited: a program this one starts must not hold the port.
SOCKET new_socket(int type, int protocol) {
  return WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT | WSA_FLAG_OVERLAPPED);
}

bool non_blocking(SOCKET s) {
  u_long yes = 1;
  return ioctlsocket(s, FIONBIO, &yes) == 0;
}

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  inet_pton(AF_INET, kHandoffHost, &addr.sin_addr);
  return addr;
}

bool would_block() {
  const int error = WSAGetLastError();
  return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

}  // namespace

Result<Socket> listen_loopback(int port, int backlog) {
  if (!started()) return failed("WSAStartup: ");
  SOCKET s = new_socket(SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return failed("");
  // Without it another program could bind the same address with SO_REUSEADDR and take a
  // share of the hand-overs; the port must be ours alone.
  BOOL yes = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in addr = loopback(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    auto error = failed("");
    closesocket(s);
    return error;
  }
  if (listen(s, backlog) != 0 || !non_blocking(s)) {
    auto error = failed("listen: ");
    closesocket(s);
    return error;
  }
  return ours(s);
}

int local_port(Socket listener) {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (getsockname(raw(listener), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  return ntohs(addr.sin_port);
}

Socket accept_client(Socket listener) {
  SOCKET s = accept(raw(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  if (!non_blocking(s)) {
    closesocket(s);
    return kNoSocket;
  }
  return ours(s);
}

long receive(Socket socket, char* buffer, std::size_t size) {
  const int n = recv(raw(socket), buffer, static_cast<int>(size), 0);
  if (n != SOCKET_ERROR) return n;
  return would_block() ? kWouldBlock : kBroken;
}

long send_some(Socket socket, const char* data, std::size_t size) {
  const int n = send(raw(socket), data, static_cast<int>(size), 0);
  if (n != SOCKET_ERROR) return n;
  return would_block() ? kWouldBlock : kBroken;
}

void finish_sending(Socket socket) { shutdown(raw(socket), SD_SEND); }

void close_socket(Socket socket) { closesocket(raw(socket)); }

bool wait(std::vector<Watch>& watches, int timeout_ms) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(watches.size());
  for (const auto& w : watches) fds.push_back({raw(w.socket), static_cast<SHORT>(w.write ? POLLOUT : POLLIN), 0});
  const int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout_ms);
  for (std::size_t i = 0; i < watches.size(); ++i) watches[i].ready = n > 0 && fds[i].revents != 0;
  return n != SOCKET_ERROR || WSAGetLastError() == WSAEINTR;
}

Result<Socket> make_waker() {
  if (!started()) return failed("WSAStartup: ");
  SOCKET s = new_socket(SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return failed("waker: ");
  sockaddr_in addr = loopback(0);
  int len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !non_blocking(s)) {
    auto error = failed("waker: ");
    closesocket(s);
    return error;
  }
  return ours(s);
}

void wake(Socket waker) {
  const char one = 1;
  send(raw(waker), &one, 1, 0);
}

}  // namespace movra::signin::net
