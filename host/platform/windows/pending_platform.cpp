// Placeholder until the Win32 + WebView2 backend lands.
#include "platform/platform.h"

namespace movra::platform {

Result<std::unique_ptr<Platform>> create_platform(const Config&, Callbacks) {
  return fail("the Windows window system backend is not available in this build");
}

}  // namespace movra::platform
