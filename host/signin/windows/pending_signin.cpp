// Placeholder until the Windows scheme registration and hand-off transport land.
#include "signin/handoff.h"
#include "signin/scheme.h"

namespace movra::signin {

Result<Unit> register_scheme_for_user() { return fail("scheme registration is not available in this build"); }

Result<std::unique_ptr<HandoffServer>> start_handoff_server(int, std::string, std::string, Opener,
                                                            std::function<void(const std::string&)>) {
  return fail("the sign-in hand-off is not available in this build");
}

}  // namespace movra::signin
