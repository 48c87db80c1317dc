#pragma once
// Waiting on a connection's socket and a wake-up another thread can ring, per system
// (linux/, windows/): the speech socket's worker sleeps here between chunks.
#include <curl/curl.h>

#include <memory>

namespace movra::speech {

struct WaitResult {
  bool readable = false;
  bool writable = false;
  bool failed = false;  // the socket reported an error or hang-up
};

class SocketWaiter {
 public:
  SocketWaiter();
  ~SocketWaiter();
  SocketWaiter(const SocketWaiter&) = delete;
  SocketWaiter& operator=(const SocketWaiter&) = delete;

  // From any thread: the current or next wait returns at once.
  void wake();
  // Waits for the socket (readable; writable too when asked), a wake-up or the timeout
  // (negative: none). A wake-up is used up by the wait that sees it.
  WaitResult wait(curl_socket_t socket, bool want_write, int timeout_ms);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace movra::speech
