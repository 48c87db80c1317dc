#include "signin/signin.h"

#include "app/config.h"
#include "app/log.h"
#include "signin/scheme.h"

namespace movra::signin {

SignIn::~SignIn() {
  if (registration_.joinable()) registration_.join();
}

void SignIn::register_scheme() {
  registration_ = std::thread([] {
    if (auto registered = register_scheme_for_user(); !registered)
      log::host()->warn("could not register movra:// for this user: {}", registered.error());
  });
}

void SignIn::start_handoff_server() {
  auto server = signin::start_handoff_server(kHandoffPort, config::kHandoffPath, config::kServiceOrigin,
                                             [this](const std::string& url) { host_.deliver_deep_link(url); });
  if (!server) {
    log::host()->warn("desktop auth handoff server failed to bind: {}", server.error());
    return;
  }
  server_ = std::move(*server);
}

}  // namespace movra::signin
