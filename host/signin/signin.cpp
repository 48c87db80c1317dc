// The sign-in feature: at the setup step it registers movra:// for the user and starts the
// loopback handoff server; both hand the browser's token pair to deep-link delivery.
#include <thread>

#include "app/config.h"
#include "app/host.h"
#include "app/log.h"
#include "signin/handoff.h"
#include "signin/scheme.h"

namespace movra::signin {
namespace {

class SignIn final : public Feature {
 public:
  explicit SignIn(Host& host) : host_(host) {}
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
    auto server = start_handoff_server(kHandoffPort, config::kHandoffPath, config::kServiceOrigin,
                                       [this](const std::string& url) { host_.deliver_deep_link(url); });
    if (!server) {
      log::host()->warn("desktop auth handoff server failed to bind: {}", server.error());
      return;
    }
    server_ = std::move(*server);
  }

  // No hand-over may reach a host that is going away.
  void shutdown() override { server_.reset(); }

 private:
  Host& host_;
  std::thread registration_;
  std::unique_ptr<HandoffServer> server_;
};

std::unique_ptr<Feature> create(Host& host) { return std::make_unique<SignIn>(host); }

const FeatureRegistration kRegistered{{"signin", 20, &create}};

}  // namespace
}  // namespace movra::signin
