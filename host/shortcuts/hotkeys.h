#pragma once
// System-wide key grabs, behind one small interface: the X11 backend is in linux/.
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "shortcuts/accelerator.h"

namespace movra::shortcuts {

class Hotkeys {
 public:
  // Called on the event-loop thread: true when the keys go down, false when they come up.
  // A key held down is one press, however often the keyboard repeats it.
  using Handler = std::function<void(bool pressed)>;

  virtual ~Hotkeys() = default;
  // Fails, with the reason alone, when another program holds the keys or the keyboard has
  // no such key.
  virtual Result<Unit> grab(const Accelerator& accelerator, Handler handler) = 0;
  virtual void release(const Accelerator& accelerator) = 0;
};

// The backend of this system; fails where system-wide grabs are impossible (Wayland).
Result<std::unique_ptr<Hotkeys>> create_hotkeys();

}  // namespace movra::shortcuts
