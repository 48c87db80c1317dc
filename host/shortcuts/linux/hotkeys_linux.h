#pragma once
// The two Linux backends of Hotkeys; create_hotkeys picks one by the session.
#include <memory>

#include "shortcuts/hotkeys.h"

namespace movra::shortcuts {

Result<std::unique_ptr<Hotkeys>> create_x11_hotkeys();
Result<std::unique_ptr<Hotkeys>> create_portal_hotkeys();

}  // namespace movra::shortcuts
