#include "app/setup.h"

namespace movra {

void run_setup_step(Host& host, overlay::CaptureProtection& protection, signin::SignIn& signin) {
  protection.protect_all(host.platform());
  signin.register_scheme();
  signin.start_handoff_server();
}

}  // namespace movra
