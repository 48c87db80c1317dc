// The loopback listener: one thread polling every open connection. Each connection gets
// one deadline for its whole request and is answered and closed as soon as its request is
// complete or refused, so a client that trickles, floods or stalls costs the others
// nothing; what it may send is capped (RequestLimits), and so is the number of connections.
// The sockets themselves are the OS's (handoff_socket.h).
#include <algorithm>
#include <chrono>
#include <list>
#include <thread>
#include <vector>

#include "app/log.h"
#include "signin/handoff.h"
#include "signin/handoff_socket.h"

namespace movra::signin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRequestDeadline = std::chrono::seconds(3);
constexpr std::size_t kMaxConnections = 256;
constexpr int kBacklog = 128;

using net::Socket;

struct Connection {
  Socket fd = net::kNoSocket;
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
    if (wake_ != net::kNoSocket) net::wake(wake_);
    if (thread_.joinable()) thread_.join();
    for (auto& c : connections_) net::close_socket(c.fd);
    if (listener_ != net::kNoSocket) net::close_socket(listener_);
    if (wake_ != net::kNoSocket) net::close_socket(wake_);
  }
  PollHandoffServer(const PollHandoffServer&) = delete;
  PollHandoffServer& operator=(const PollHandoffServer&) = delete;

  Result<Unit> bind(int port) {
    auto failed = [port](const std::string& why) {
      return fail(std::string(kHandoffHost) + ":" + std::to_string(port) + ": " + why);
    };
    auto listener = net::listen_loopback(port, kBacklog);
    if (!listener) return failed(listener.error());
    listener_ = *listener;
    port_ = net::local_port(listener_);
    auto waker = net::make_waker();
    if (!waker) return failed(waker.error());
    wake_ = *waker;
    thread_ = std::thread([this] { serve(); });
    return Unit{};
  }

  int port() const override { return port_; }

 private:
  void serve() {
    std::vector<net::Watch> fds;
    for (;;) {
      fds.assign({{wake_, false}, {listener_, false}});
      auto next_deadline = Clock::time_point::max();
      for (const auto& c : connections_) {
        fds.push_back({c.fd, !c.out.empty()});
        next_deadline = std::min(next_deadline, c.deadline);
      }
      int timeout = -1;
      if (next_deadline != Clock::time_point::max()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(next_deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
      }
      if (!net::wait(fds, timeout)) return;
      if (fds[0].ready) return;  // stopping

      // Connections first (in the order polled), then new ones, then the expired.
      auto it = connections_.begin();
      for (std::size_t i = 2; i < fds.size() && it != connections_.end(); ++i) {
        it = fds[i].ready ? step(it) : std::next(it);
      }
      if (fds[1].ready) accept_all();
      const auto now = Clock::now();
      for (auto c = connections_.begin(); c != connections_.end();) {
        c = c->deadline <= now ? drop(c) : std::next(c);
      }
    }
  }

  void accept_all() {
    for (;;) {
      Socket fd = net::accept_client(listener_);
      if (fd == net::kNoSocket) return;  // all taken, or try again on the next wake
      // At the cap the connection closest to its deadline makes room: a flood of idle
      // connections only ever pushes out its own.
      if (connections_.size() >= kMaxConnections) drop(connections_.begin());
      connections_.push_back({fd, Clock::now() + kRequestDeadline, {}, {}, 0});
    }
  }

  using Iterator = std::list<Connection>::iterator;

  Iterator drop(Iterator c) {
    net::close_socket(c->fd);
    return connections_.erase(c);
  }

  // Reads what has arrived (or writes what is left of the answer); answers and closes once
  // the request is complete or refused.
  Iterator step(Iterator c) {
    if (!c->out.empty()) return write_answer(c);
    char buffer[16 * 1024];
    const long n = net::receive(c->fd, buffer, sizeof buffer);
    if (n == 0 || n == net::kBroken) return drop(c);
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
      const long n = net::send_some(c->fd, c->out.data() + c->written, c->out.size() - c->written);
      if (n == net::kWouldBlock) return std::next(c);
      if (n <= 0) return drop(c);
      c->written += static_cast<std::size_t>(n);
    }
    // The answer is out; what the client may still be sending (a refused body) is not read.
    net::finish_sending(c->fd);
    return drop(c);
  }

  std::string handoff_path_;
  std::string service_origin_;
  Opener open_;
  std::function<void(const std::string&)> deliver_;
  Socket listener_ = net::kNoSocket;
  Socket wake_ = net::kNoSocket;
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
