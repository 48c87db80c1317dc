// X11 key grabs through keybinder-3.0 (which also grabs the NumLock and CapsLock variants).
// keybinder reports presses only; releases are read from the root window, where the X
// server sends the release of a grabbed key. GDK turns on detectable auto-repeat, so a held
// key repeats its press without releases: the repeats are dropped here.
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <map>
#include <memory>

#include "shortcuts/linux/hotkeys_linux.h"

namespace movra::shortcuts {
namespace {

class KeybinderHotkeys final : public Hotkeys {
 public:
  KeybinderHotkeys() {
    keybinder_init();
    gdk_window_add_filter(gdk_get_default_root_window(), &KeybinderHotkeys::on_root_event, this);
  }

  ~KeybinderHotkeys() override {
    gdk_window_remove_filter(gdk_get_default_root_window(), &KeybinderHotkeys::on_root_event, this);
    for (auto& [keystring, binding] : bindings_) keybinder_unbind(keystring.c_str(), &KeybinderHotkeys::on_press);
    bindings_.clear();
  }

  KeybinderHotkeys(const KeybinderHotkeys&) = delete;
  KeybinderHotkeys& operator=(const KeybinderHotkeys&) = delete;

  Result<Unit> grab(const Accelerator& accelerator, Handler handler) override {
    std::string keystring = gtk_accelerator(accelerator);
    if (bindings_.contains(keystring)) return fail(std::string("already registered"));
    Display* display = gdk_x11_get_default_xdisplay();
    KeySym keysym = XStringToKeysym(accelerator.keysym.c_str());
    KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0) return fail("this keyboard has no key " + accelerator.keysym);
    auto binding = std::make_unique<Binding>(Binding{std::move(handler), keycode, false});
    // keybinder answers false when the X server refused the grab: another client holds it.
    if (keybinder_bind(keystring.c_str(), &KeybinderHotkeys::on_press, binding.get()) == FALSE)
      return fail(std::string("taken by another program"));
    bindings_.emplace(std::move(keystring), std::move(binding));
    return success;
  }

  void release(const Accelerator& accelerator) override {
    auto it = bindings_.find(gtk_accelerator(accelerator));
    if (it == bindings_.end()) return;
    keybinder_unbind(it->first.c_str(), &KeybinderHotkeys::on_press);
    bindings_.erase(it);
  }

 private:
  struct Binding {
    Handler handler;
    KeyCode keycode;
    bool down;
  };

  static void on_press(const char* /*keystring*/, void* data) {
    auto* binding = static_cast<Binding*>(data);
    if (binding->down) return;  // the keyboard repeating a held key
    binding->down = true;
    binding->handler(true);
  }

  static GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent* /*event*/, gpointer data) {
    const auto* xevent = static_cast<const XEvent*>(native);
    if (xevent->type != KeyRelease) return GDK_FILTER_CONTINUE;
    auto* self = static_cast<KeybinderHotkeys*>(data);
    for (auto& [keystring, binding] : self->bindings_) {
      if (!binding->down || binding->keycode != xevent->xkey.keycode) continue;
      binding->down = false;
      binding->handler(false);
    }
    return GDK_FILTER_CONTINUE;
  }

  std::map<std::string, std::unique_ptr<Binding>> bindings_;
};

}  // namespace

Result<std::unique_ptr<Hotkeys>> create_keybinder_hotkeys() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
    return fail(std::string("system-wide key grabs need an X11 session"));
  return std::unique_ptr<Hotkeys>(std::make_unique<KeybinderHotkeys>());
}

}  // namespace movra::shortcuts
