// The speech socket's wait on Winsock: a wake-up from another thread ends a wait at once, and
// a connection's bytes and its room to write are seen.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <thread>

#include "speech/socket_wait.h"

namespace movra::speech {
namespace {

// A connected TCP pair on the loopback.
struct Pair {
  SOCKET client = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
  Pair() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    listen(listener, 1);
    client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    server = accept(listener, nullptr, nullptr);
    closesocket(listener);
  }
  ~Pair() {
    closesocket(client);
    closesocket(server);
    WSACleanup();
  }
};

TEST(SocketWait, WakesAndSeesBytesAndRoom) {
  Pair pair;
  ASSERT_NE(pair.server, INVALID_SOCKET);
  SocketWaiter waiter;

  // Nothing to read, no wake-up: the time limit ends the wait with nothing ready.
  WaitResult idle = waiter.wait(pair.client, false, 50);
  EXPECT_FALSE(idle.readable);

  // A wake-up from another thread ends a wait without a limit.
  std::thread waker([&] { waiter.wake(); });
  WaitResult woken = waiter.wait(pair.client, false, -1);
  waker.join();
  EXPECT_FALSE(woken.readable);
  // Used up: the next wait runs to its limit again.
  EXPECT_FALSE(waiter.wait(pair.client, false, 50).readable);

  EXPECT_TRUE(waiter.wait(pair.client, true, 1000).writable);
  const char byte = 'x';
  send(pair.server, &byte, 1, 0);
  EXPECT_TRUE(waiter.wait(pair.client, false, 5000).readable);
}

}  // namespace
}  // namespace movra::speech
