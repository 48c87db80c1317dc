// The loopback listener. cpp-httplib parses HTTP (request line and each header line are
// capped at 8 KiB by the library); the limits below keep one slow or huge client from
// holding the single worker.
#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "app/log.h"
#include "signin/handoff.h"

namespace movra::signin {
namespace {

constexpr std::size_t kMaxBody = 64 * 1024;  // a token pair is a few kilobytes

class HttplibHandoffServer final : public HandoffServer {
 public:
  HttplibHandoffServer(std::string handoff_path, std::string service_origin,
                       std::function<void(const std::string&)> deliver)
      : handoff_path_(std::move(handoff_path)), service_origin_(std::move(service_origin)), deliver_(std::move(deliver)) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(1); };
    // The library's default adds SO_REUSEPORT, which would let a second process bind the
    // same port and take a share of the hand-overs; the port must be ours alone.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_.set_default_headers({
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "POST, OPTIONS"},
        {"Access-Control-Allow-Headers", "Content-Type"},
        {"Access-Control-Allow-Private-Network", "true"},
    });
    server_.set_payload_max_length(kMaxBody);
    server_.set_read_timeout(2, 0);
    server_.set_write_timeout(2, 0);
    server_.set_keep_alive_max_count(1);
    server_.set_keep_alive_timeout(1);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    for (const char* pattern : {".*"}) {
      server_.Get(pattern, handler);
      server_.Post(pattern, handler);
      server_.Put(pattern, handler);
      server_.Patch(pattern, handler);
      server_.Delete(pattern, handler);
      server_.Options(pattern, handler);
    }
  }

  ~HttplibHandoffServer() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  Result<Unit> bind(int port) {
    errno = 0;
    port_ = port == 0 ? server_.bind_to_any_port(kHandoffHost) : (server_.bind_to_port(kHandoffHost, port) ? port : -1);
    if (port_ <= 0) return fail(std::string(kHandoffHost) + ":" + std::to_string(port) + ": " + std::strerror(errno ? errno : EADDRINUSE));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the loop runs; waiting here means destruction always ends it.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Unit{};
  }

  int port() const override { return port_; }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    Request request{req.method, req.target, std::nullopt, req.body};
    // The first Origin header counts, whatever its case.
    if (req.has_header("Origin")) request.origin = req.get_header_value("Origin", 0);
    Answer a = decide(request, handoff_path_, service_origin_);
    res.status = a.status;
    res.set_content(a.body, "text/plain");
    if (a.deep_link) {
      log::host()->info("sign-in handed over by the browser");
      deliver_(*a.deep_link);
    }
  }

  std::string handoff_path_;
  std::string service_origin_;
  std::function<void(const std::string&)> deliver_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
};

}  // namespace

Result<std::unique_ptr<HandoffServer>> start_handoff_server(int port, std::string handoff_path,
                                                             std::string service_origin,
                                                             std::function<void(const std::string&)> deliver) {
  auto server = std::make_unique<HttplibHandoffServer>(std::move(handoff_path), std::move(service_origin), std::move(deliver));
  auto bound = server->bind(port);
  if (!bound) return Error{bound.error()};
  return std::unique_ptr<HandoffServer>(std::move(server));
}

}  // namespace movra::signin
