#include "app/setup.h"

namespace movra {

void run_setup_step(Host& host) {
  // Capture protection of every window, the movra:// registration and the sign-in
  // handoff server join here as those components arrive.
  (void)host;
}

}  // namespace movra
