// The sign-in feature: at the setup step it registers movra:// for the user and starts the
// loopback handoff server; both hand the browser's token pair to deep-link delivery. The
// front end starts each sign-in with begin_desktop_sign_in, which makes the one-time key the
// browser page seals the pair to.
#include <mutex>
#include <thread>

#include "app/config.h"
#include "app/host.h"
#include "app/log.h"
#include "signin/handoff.h"
#include "signin/scheme.h"
#include "signin/sealed_signin.h"

namespace movra::signin {
namespace {

class SignIn final : public Feature {
 public:
  explicit SignIn(Host& host) : host_(host) {
    host.commands().add(
        "begin_desktop_sign_in", [this](const bridge::Args&, const bridge::Caller&) -> Result<bridge::Json> {
          // Another program may have left the port since start-up.
          const bool listening = listen();
          auto started = pending_.begin();
          return bridge::Json{{"key", started.key}, {"ticket", started.ticket}, {"listening", listening}};
        });
  }
  ~SignIn() override {
    if (registration_.joinable()) registration_.join();
  }
  SignIn(const SignIn&) = delete;
  SignIn& operator=(const SignIn&) = delete;

  void setup() override {
    // xdg-mime takes a while; off the event-loop thread it does not delay the first paint.
    registration_ = std::thread([] {
      if (auto registered = register_scheme_for_user(); !registered)
        log::host()->warn("could not register movra:// for this user: {}", registered.error());
    });
    listen();
  }

  // No hand-over may reach a host that is going away.
  void shutdown() override {
    std::lock_guard lock(mutex_);
    server_.reset();
    stopped_ = true;
  }

 private:
  // Whether the handoff server listens, starting it when it does not yet.
  bool listen() {
    std::lock_guard lock(mutex_);
    if (server_ || stopped_) return server_ != nullptr;
    auto server = start_handoff_server(
        kHandoffPort, config::kHandoffPath, config::kServiceOrigin,
        [this](std::string_view sealed) { return pending_.open(sealed); },
        [this](const std::string& url) { host_.deliver_deep_link(url); });
    if (!server) {
      log::host()->warn("desktop auth handoff server failed to bind: {}", server.error());
      return false;
    }
    server_ = std::move(*server);
    return true;
  }

  Host& host_;
  std::thread registration_;
  PendingSignIns pending_;
  std::mutex mutex_;
  bool stopped_ = false;
  std::unique_ptr<HandoffServer> server_;
};

std::unique_ptr<Feature> create(Host& host) { return std::make_unique<SignIn>(host); }

const FeatureRegistration kRegistered{{"signin", 20, &create}};

}  // namespace
}  // namespace movra::signin
