#pragma once
// The sign-in component: movra:// registration and the loopback handoff server.
#include <memory>
#include <thread>

#include "app/host.h"
#include "signin/handoff.h"

namespace movra::signin {

class SignIn {
 public:
  explicit SignIn(Host& host) : host_(host) {}
  ~SignIn();

  // Rewrites the per-user registration off the event-loop thread (it runs xdg-mime, which
  // would otherwise delay the first paint); failures are logged.
  void register_scheme();
  // Starts the handoff server; a port that cannot be bound is logged and left alone.
  void start_handoff_server();

 private:
  Host& host_;
  std::thread registration_;
  std::unique_ptr<HandoffServer> server_;
};

}  // namespace movra::signin
