// The loopback listener: one thread polling every open connection. Each connection gets
// one deadline for its whole request and is answered and closed as soon as its request is
// complete or refused, so a client that trickles, floods or stalls costs the others
// nothing; what it may send is capped (RequestLimits), and so is the number of connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

#include "app/log.h"
#include "signin/handoff.h"

namespace movra::signin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRequestDeadline = std::chrono::seconds(3);
constexpr std::size_t kMaxConnections = 256;
constexpr int kBacklog = 128;

struct Connection {
  int fd = -1;
  Clock::time_point deadline;
  std::string in;
  std::string out;  // the response while it is being written
  std::size_t written = 0;
};

class PollHandoffServer final : public HandoffServer {
 public:
  PollHandoffServer(std::string handoff_path, std::string service_origin, Opener open,
                    std::function<void(const std::string&)> deliver)
      : handoff_path_(std::move(handoff_path)),
        service_origin_(std::move(service_origin)),
        open_(std::move(open)),
        deliver_(std::move(deliver)) {}

  ~PollHandoffServer() override {
    if (wake_ >= 0) {
      std::uint64_t one = 1;
      (void)!write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    for (auto& c : connections_) close(c.fd);
    if (listener_ >= 0) close(listener_);
    if (wake_ >= 0) close(wake_);
  }
  PollHandoffServer(const PollHandoffServer&) = delete;
  PollHandoffServer& operator=(const PollHandoffServer&) = delete;

  Result<Unit> bind(int port) {
    auto failed = [port](const char* step) {
      return fail(std::string(kHandoffHost) + ":" + std::to_string(port) + ": " + step + std::strerror(errno));
    };
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return failed("");
    // SO_REUSEPORT would let a second process bind the same port and take a share of the
    // hand-overs; the port must be ours alone.
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, kHandoffHost, &addr.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return failed("");
    if (listen(listener_, kBacklog) != 0) return failed("listen: ");
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return failed("eventfd: ");
    thread_ = std::thread([this] { serve(); });
    return Unit{};
  }

  int port() const override { return port_; }

 private:
  void serve() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign({{wake_, POLLIN, 0}, {listener_, POLLIN, 0}});
      auto next_deadline = Clock::time_point::max();
      for (const auto& c : connections_) {
        fds.push_back({c.fd, static_cast<short>(c.out.empty() ? POLLIN : POLLOUT), 0});
        next_deadline = std::min(next_deadline, c.deadline);
      }
      int timeout = -1;
      if (next_deadline != Clock::time_point::max()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(next_deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
      }
      if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
      if ((fds[0].revents & POLLIN) != 0) return;  // stopping

      // Connections first (in the order polled), then new ones, then the expired.
      auto it = connections_.begin();
      for (std::size_t i = 2; i < fds.size() && it != connections_.end(); ++i) {
        it = fds[i].revents != 0 ? step(it, fds[i].revents) : std::next(it);
      }
      if ((fds[1].revents & POLLIN) != 0) accept_all();
      const auto now = Clock::now();
      for (auto c = connections_.begin(); c != connections_.end();) {
        c = c->deadline <= now ? drop(c) : std::next(c);
      }
    }
  }

  void accept_all() {
    for (;;) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN: all taken; anything else: try again on the next wake
      // At the cap the connection closest to its deadline makes room: a flood of idle
      // connections only ever pushes out its own.
      if (connections_.size() >= kMaxConnections) drop(connections_.begin());
      connections_.push_back({fd, Clock::now() + kRequestDeadline, {}, {}, 0});
    }
  }

  using Iterator = std::list<Connection>::iterator;

  Iterator drop(Iterator c) {
    close(c->fd);
    return connections_.erase(c);
  }

  // Reads what has arrived (or writes what is left of the answer); answers and closes once
  // the request is complete or refused.
  Iterator step(Iterator c, short revents) {
    if (!c->out.empty()) return write_answer(c);
    if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) return std::next(c);
    char buffer[16 * 1024];
    ssize_t n = recv(c->fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return drop(c);
    if (n > 0) c->in.append(buffer, static_cast<std::size_t>(n));
    Parsed parsed = parse_request(c->in);
    if (parsed.state == Parsed::State::NeedMore) return std::next(c);
    Answer answer = parsed.state == Parsed::State::Refused
                        ? parsed.refusal
                        : decide(parsed.request, handoff_path_, service_origin_, open_);
    if (answer.deep_link) {
      log::host()->info("sign-in handed over by the browser");
      deliver_(*answer.deep_link);
    }
    c->in.clear();
    c->in.shrink_to_fit();
    c->out = http_response(answer);
    return write_answer(c);
  }

  Iterator write_answer(Iterator c) {
    while (c->written < c->out.size()) {
      ssize_t n = send(c->fd, c->out.data() + c->written, c->out.size() - c->written, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return std::next(c);
      if (n <= 0) return drop(c);
      c->written += static_cast<std::size_t>(n);
    }
    // The answer is out; what the client may still be sending (a refused body) is not read.
    shutdown(c->fd, SHUT_WR);
    return drop(c);
  }

  std::string handoff_path_;
  std::string service_origin_;
  Opener open_;
  std::function<void(const std::string&)> deliver_;
  int listener_ = -1;
  int wake_ = -1;
  int port_ = -1;
  std::list<Connection> connections_;  // oldest (earliest deadline) first
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<HandoffServer>> start_handoff_server(int port, std::string handoff_path,
                                                            std::string service_origin, Opener open,
                                                            std::function<void(const std::string&)> deliver) {
  auto server = std::make_unique<PollHandoffServer>(std::move(handoff_path), std::move(service_origin), std::move(open),
                                                    std::move(deliver));
  auto bound = server->bind(port);
  if (!bound) return fail(bound.error());
  return std::unique_ptr<HandoffServer>(std::move(server));
}

}  // namespace movra::signin
