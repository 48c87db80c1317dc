// Another X client that holds key combinations, as a desktop tool or a window manager would.
//   movra-x-grab KEYS...      KEYS as "ctrl+alt+shift+Up", "ctrl+alt+a" (X keysym names)
// Grabs each on the root window, prints "held" when every grab succeeded or "taken KEYS" for
// the first one another client already holds, then keeps its grabs until its standard input
// closes.
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

namespace {

bool refused = false;

int on_error(Display* /*display*/, XErrorEvent* error) {
  if (error->error_code == BadAccess) refused = true;
  return 0;
}

// "ctrl+alt+a" → the modifier mask and the key code; false for a name this keyboard lacks.
bool parse(Display* display, const std::string& text, unsigned& mask, KeyCode& code) {
  mask = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (plus == std::string::npos) {
      KeySym sym = XStringToKeysym(part.c_str());
      code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
      return code != 0;
    }
    if (part == "ctrl")
      mask |= ControlMask;
    else if (part == "alt")
      mask |= Mod1Mask;
    else if (part == "shift")
      mask |= ShiftMask;
    else if (part == "super")
      mask |= Mod4Mask;
    else
      return false;
    start = plus + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("no display\n", stderr);
    return 2;
  }
  XSetErrorHandler(on_error);
  Window root = DefaultRootWindow(display);
  const char* taken = nullptr;
  for (int i = 1; i < argc && taken == nullptr; ++i) {
    unsigned mask = 0;
    KeyCode code = 0;
    if (!parse(display, argv[i], mask, code)) {
      std::fprintf(stderr, "not a key combination: %s\n", argv[i]);
      return 2;
    }
    refused = false;
    XGrabKey(display, code, mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (refused) taken = argv[i];
  }
  if (taken != nullptr)
    std::printf("taken %s\n", taken);
  else
    std::puts("held");
  std::fflush(stdout);
  char buffer[64];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  XCloseDisplay(display);
  return 0;
}
