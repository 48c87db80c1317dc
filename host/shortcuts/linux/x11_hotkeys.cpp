// System-wide key grabs on the X11 root window: one passive grab per accelerator and per
// combination of the lock modifiers (CapsLock, NumLock, ScrollLock), so a lock that is on
// does not hide the accelerator. Presses and releases of a grabbed key are reported to the
// grabbing client on the root window, where they are read here.
//
// The X server tells every client that the keymap changed whenever another keyboard device
// sends a key (each xdotool run, a second keyboard, a layout switch). A grab released and
// taken again on that notice leaves a moment in which a press of the accelerator goes to the
// focused window instead: the answer shortcut pressed on a busy machine just after such a
// notice did nothing. So a grab is only moved when its key really moved, and then the new
// grab is taken before the old one is released.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shortcuts/linux/hotkeys_linux.h"

namespace movra::shortcuts {
namespace {

constexpr unsigned kRealModifiers =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// One passive grab: a key code with an exact set of modifiers.
using Combo = std::pair<unsigned, unsigned>;  // keycode, modifiers

class X11Hotkeys final : public Hotkeys {
 public:
  X11Hotkeys() : display_(gdk_x11_get_default_xdisplay()), root_(gdk_x11_get_default_root_xwindow()) {
    keymap_ = gdk_keymap_get_for_display(gdk_display_get_default());
    keys_changed_ = g_signal_connect(keymap_, "keys-changed", G_CALLBACK(&X11Hotkeys::on_keys_changed), this);
    gdk_window_add_filter(gdk_get_default_root_window(), &X11Hotkeys::on_root_event, this);
    locks_ = lock_masks();
  }

  ~X11Hotkeys() override {
    g_signal_handler_disconnect(keymap_, keys_changed_);
    gdk_window_remove_filter(gdk_get_default_root_window(), &X11Hotkeys::on_root_event, this);
    for (auto& [keystring, binding] : bindings_) ungrab(binding->combos);
    XFlush(display_);
  }

  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  Result<Unit> grab(const Accelerator& accelerator, Handler handler) override {
    std::string keystring = gtk_accelerator(accelerator);
    if (bindings_.contains(keystring)) return fail(std::string("already registered"));
    auto binding = std::make_unique<Binding>(Binding{std::move(handler), accelerator, {}, 0, false});
    binding->combos = combos_of(*binding);
    if (binding->combos.empty()) return fail("this keyboard has no key " + accelerator.keysym);
    // The X server refuses a grab that another client holds.
    if (!take(binding->combos)) return fail(std::string("taken by another program"));
    bindings_.emplace(std::move(keystring), std::move(binding));
    return success;
  }

  void release(const Accelerator& accelerator) override {
    auto it = bindings_.find(gtk_accelerator(accelerator));
    if (it == bindings_.end()) return;
    ungrab(it->second->combos);
    XFlush(display_);
    bindings_.erase(it);
  }

 private:
  struct Binding {
    Handler handler;
    Accelerator accelerator;
    std::set<Combo> combos;
    unsigned keycode;  // of the key held down, to match its release
    bool down;
  };

  // Every combination of the lock modifiers this keyboard has.
  std::vector<unsigned> lock_masks() const {
    unsigned num = XkbKeysymToModifiers(display_, XK_Num_Lock);
    unsigned scroll = XkbKeysymToModifiers(display_, XK_Scroll_Lock);
    std::vector<unsigned> masks;
    for (unsigned lock : {0U, static_cast<unsigned>(LockMask)})
      for (unsigned n : {0U, num})
        for (unsigned s : {0U, scroll}) masks.push_back(lock | n | s);
    std::ranges::sort(masks);
    masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
    return masks;
  }

  unsigned lock_bits() const {
    unsigned all = 0;
    for (unsigned m : locks_) all |= m;
    return all;
  }

  // The real modifier bits of an accelerator on this keyboard (Super is Mod4 on most).
  unsigned modifier_mask(unsigned modifiers) const {
    unsigned mask = 0;
    if ((modifiers & kControl) != 0) mask |= ControlMask;
    if ((modifiers & kShift) != 0) mask |= ShiftMask;
    if ((modifiers & kAlt) != 0) mask |= Mod1Mask;
    if ((modifiers & kSuper) != 0) {
      auto super = GDK_SUPER_MASK;
      gdk_keymap_map_virtual_modifiers(keymap_, &super);
      mask |= static_cast<unsigned>(super) & (Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask);
    }
    return mask;
  }

  // The grabs an accelerator needs on the keyboard as it is now: every key that types its
  // keysym, with and without each lock.
  std::set<Combo> combos_of(const Binding& binding) const {
    std::set<Combo> combos;
    KeySym keysym = XStringToKeysym(binding.accelerator.keysym.c_str());
    if (keysym == NoSymbol) return combos;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (!gdk_keymap_get_entries_for_keyval(keymap_, static_cast<guint>(keysym), &keys, &count)) return combos;
    unsigned mask = modifier_mask(binding.accelerator.modifiers);
    for (gint i = 0; i < count; ++i) {
      if (keys[i].group != 0) continue;  // the grab is for the layout in use, as the user types
      for (unsigned lock : locks_) combos.emplace(keys[i].keycode, mask | lock);
    }
    g_free(keys);
    return combos;
  }

  bool take(const std::set<Combo>& combos) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    for (const auto& [keycode, modifiers] : combos)
      XGrabKey(display_, static_cast<int>(keycode), modifiers, root_, False, GrabModeAsync, GrabModeAsync);
    if (gdk_x11_display_error_trap_pop(display) == 0) return true;
    ungrab(combos);  // those that succeeded
    XFlush(display_);
    return false;
  }

  void ungrab(const std::set<Combo>& combos) {
    for (const auto& [keycode, modifiers] : combos) XUngrabKey(display_, static_cast<int>(keycode), modifiers, root_);
  }

  // Moves only the grabs whose keys moved, taking the new ones before releasing the old.
  static void on_keys_changed(GdkKeymap* /*keymap*/, gpointer data) {
    auto* self = static_cast<X11Hotkeys*>(data);
    self->locks_ = self->lock_masks();
    for (auto& [keystring, binding] : self->bindings_) {
      std::set<Combo> now = self->combos_of(*binding);
      if (now == binding->combos || now.empty()) continue;
      std::set<Combo> added;
      std::ranges::set_difference(now, binding->combos, std::inserter(added, added.end()));
      std::set<Combo> gone;
      std::ranges::set_difference(binding->combos, now, std::inserter(gone, gone.end()));
      if (!self->take(added)) continue;  // keep the old keys rather than none
      self->ungrab(gone);
      binding->combos = std::move(now);
    }
    XFlush(self->display_);
  }

  // GDK turns on detectable auto-repeat, so a held key repeats its press without releases:
  // the repeats are dropped.
  static GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent* /*event*/, gpointer data) {
    const auto* xevent = static_cast<const XEvent*>(native);
    if (xevent->type != KeyPress && xevent->type != KeyRelease) return GDK_FILTER_CONTINUE;
    auto* self = static_cast<X11Hotkeys*>(data);
    const unsigned keycode = xevent->xkey.keycode;
    if (xevent->type == KeyRelease) {
      for (auto& [keystring, binding] : self->bindings_) {
        if (!binding->down || binding->keycode != keycode) continue;
        binding->down = false;
        binding->handler(false);
      }
      return GDK_FILTER_CONTINUE;
    }
    const unsigned modifiers = xevent->xkey.state & kRealModifiers & ~self->lock_bits();
    for (auto& [keystring, binding] : self->bindings_) {
      if (!binding->combos.contains({keycode, modifiers})) continue;
      if (binding->down) continue;  // the keyboard repeating a held key
      binding->down = true;
      binding->keycode = keycode;
      binding->handler(true);
    }
    return GDK_FILTER_CONTINUE;
  }

  Display* display_;
  ::Window root_;
  GdkKeymap* keymap_;
  gulong keys_changed_ = 0;
  std::vector<unsigned> locks_;
  std::map<std::string, std::unique_ptr<Binding>> bindings_;
};

}  // namespace

Result<std::unique_ptr<Hotkeys>> create_x11_hotkeys() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
    return fail(std::string("system-wide key grabs need an X11 session"));
  return std::unique_ptr<Hotkeys>(std::make_unique<X11Hotkeys>());
}

}  // namespace movra::shortcuts
