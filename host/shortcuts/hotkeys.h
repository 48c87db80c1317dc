#pragma once
// System-wide key grabs, behind one small interface: the X11 and portal backends are in linux/.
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

  // A grab the desktop took and turned down later (a shortcuts portal asks its user after
  // the grab was answered); the grab is gone when this is called. Backends that answer at
  // once never call it.
  using Refusal = std::function<void(const Accelerator& accelerator, const std::string& why)>;
  virtual void on_refused(const Refusal& refusal) { (void)refusal; }
};

// The backend of this session: X11 key grabs, or on a Wayland session the desktop's
// shortcuts portal. Fails where neither is to be had.
Result<std::unique_ptr<Hotkeys>> create_hotkeys();

}  // namespace movra::shortcuts
