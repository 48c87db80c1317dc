#pragma once
// The socket layer under the hand-off server, one per OS (linux/, windows/): a loopback
// listener, non-blocking reads and writes, one wait on many sockets and a way to end that
// wait from another thread. Connections, limits, deadlines and answers are shared above it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace movra::signin::net {

// A file descriptor on Linux, a SOCKET on Windows.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// What receive and send_some answer besides a byte count.
inline constexpr long kWouldBlock = -1;
inline constexpr long kBroken = -2;

// A non-blocking listener on 127.0.0.1:port that no other socket may share (port 0: any
// free one). Failures read "<step>: <the system's reason>", the step empty for the bind.
Result<Socket> listen_loopback(int port, int backlog);
int local_port(Socket listener);
Socket accept_client(Socket listener);  // non-blocking; kNoSocket when none is waiting

long receive(Socket socket, char* buffer, std::size_t size);  // bytes, 0 at the end, kWouldBlock, kBroken
long send_some(Socket socket, const char* data, std::size_t size);
void finish_sending(Socket socket);
void close_socket(Socket socket);

struct Watch {
  Socket socket;
  bool write;          // wait until it takes more bytes, rather than until it has some
  bool ready = false;  // set by wait: readable or writable as asked, closed, or failed
};
// Waits until a watched socket is ready or timeout_ms passes (-1: no limit). false when
// the wait itself failed.
bool wait(std::vector<Watch>& watches, int timeout_ms);

// A socket to watch for reading that wake() makes ready, from any thread.
Result<Socket> make_waker();
void wake(Socket waker);

}  // namespace movra::signin::net
