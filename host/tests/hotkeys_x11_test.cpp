// System-wide key grabs against a real X server (run under xvfb-run by CTest), watched by a
// second X client the way another program on the desktop meets them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <thread>

#include "shortcuts/hotkeys.h"

// Last: Xlib's macros (None, Bool) would break the test framework's own names.
#include <X11/Xlib.h>  // NOLINT(llvm-include-order)

namespace movra::shortcuts {
namespace {

// Another program: its own connection, trying to take a key combination for itself.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  // Whether the grab was had (then it is kept until release()).
  bool try_grab(const char* keysym, unsigned modifiers) {
    keycode_ = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    modifiers_ = modifiers;
    refused_ = false;
    auto* previous = XSetErrorHandler(&OtherClient::on_error);
    XGrabKey(display_, keycode_, modifiers, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !refused_;
  }
  void release() {
    XUngrabKey(display_, keycode_, modifiers_, DefaultRootWindow(display_));
    XSync(display_, False);
  }

 private:
  static int on_error(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) refused_ = true;
    return 0;
  }
  static inline std::atomic<bool> refused_{false};
  Display* display_;
  KeyCode keycode_ = 0;
  unsigned modifiers_ = 0;
};

class X11Grabs : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
};

TEST_F(X11Grabs, AKeyHeldByAnotherProgramIsRefused) {
  OtherClient other;
  ASSERT_TRUE(other.try_grab("q", ControlMask | Mod1Mask));
  auto hotkeys = create_hotkeys();
  ASSERT_TRUE(hotkeys.ok()) << hotkeys.error();
  auto grabbed = (*hotkeys)->grab(Accelerator{kControl | kAlt, "q"}, [](bool) {});
  ASSERT_FALSE(grabbed.ok());
  EXPECT_EQ(grabbed.error(), "taken by another program");
  other.release();
  EXPECT_TRUE((*hotkeys)->grab(Accelerator{kControl | kAlt, "q"}, [](bool) {}).ok());
}

// The X server announces a keymap change whenever another keyboard device sends a key. The
// overlay's accelerators must stay grabbed throughout: a press in a moment without the grab
// goes to the focused window and the shortcut does nothing.
TEST_F(X11Grabs, KeymapNoticesNeverReleaseTheGrabs) {
  auto hotkeys = create_hotkeys();
  ASSERT_TRUE(hotkeys.ok()) << hotkeys.error();
  // The overlay's first accelerator, then the rest of its table after it.
  ASSERT_TRUE((*hotkeys)->grab(Accelerator{kControl | kAlt, "a"}, [](bool) {}).ok());
  for (const char* key : {"s", "p", "4", "5", "Left", "Right", "Up", "Down", "minus", "equal", "u", "i", "h", "l"})
    ASSERT_TRUE((*hotkeys)->grab(Accelerator{kControl | kAlt | kShift, key}, [](bool) {}).ok()) << key;

  std::atomic<bool> stop{false};
  std::atomic<int> stolen{0};
  std::thread prober([&] {
    OtherClient other;
    while (!stop) {
      if (other.try_grab("a", ControlMask | Mod1Mask)) {
        ++stolen;
        other.release();
      }
    }
  });
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  for (int i = 0; i < 200; ++i) {
    g_signal_emit_by_name(keymap, "keys-changed");
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
  stop = true;
  prober.join();
  EXPECT_EQ(stolen, 0) << "another program took Ctrl+Alt+A while the keymap notices were handled";
}

}  // namespace
}  // namespace movra::shortcuts
