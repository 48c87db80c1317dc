// Placeholder until RegisterHotKey lands.
#include "shortcuts/hotkeys.h"

namespace movra::shortcuts {

Result<std::unique_ptr<Hotkeys>> create_hotkeys() { return fail("global shortcuts are not available in this build"); }

}  // namespace movra::shortcuts
