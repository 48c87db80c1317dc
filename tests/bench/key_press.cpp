// Presses a key combination through the XTEST extension each time a line arrives on standard
// input, and says when on the system clock, which a page also reads through Date.now(): the
// start of a shortcut's road, without the cost of starting a program per press.
//   movra-key-press KEYSYM...      e.g. Control_L Alt_L a
// Prints "READY", then "SENT <ms since the epoch>" per press (taken just before the press).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || argc < 2) {
    std::fputs("usage: movra-key-press KEYSYM... (with a display)\n", stderr);
    return 2;
  }
  std::vector<unsigned> codes;
  for (int i = 1; i < argc; ++i) {
    KeySym sym = XStringToKeysym(argv[i]);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) {
      std::fprintf(stderr, "no key %s\n", argv[i]);
      return 2;
    }
    codes.push_back(code);
  }
  std::puts("READY");
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    if (c != '\n') continue;
    const double sent =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (unsigned code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
    std::printf("SENT %.1f\n", sent);
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
