#pragma once
// Accelerator strings of the global-shortcut operations: modifiers joined by "+", then one
// web key code ("CommandOrControl+Alt+KeyA", "Control+Alt+Shift+ArrowUp"). Pure: parsed
// and turned into the X11 form here, grabbed by the platform code.
#include <optional>
#include <string>
#include <string_view>

namespace movra::shortcuts {

enum Modifier : unsigned {
  kControl = 1U << 0,
  kAlt = 1U << 1,
  kShift = 1U << 2,
  kSuper = 1U << 3,
};

struct Accelerator {
  unsigned modifiers = 0;
  std::string keysym;  // the X keysym name of the key: "a", "4", "Up", "minus", "KP_Add"
};

// The accelerator, or nothing for a text that is not one (no key, an unknown part, a
// modifier twice). "CommandOrControl" is Ctrl here; "Command"/"Super"/"Meta" the Super key.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// Whether a system-wide grab of it leaves the user's typing in other programs alone: it
// holds Ctrl, Alt or Super, or its key is a function key. A bare or Shift-only key would
// take that key from every other program and let the page read what is typed there.
bool spares_typing(const Accelerator& accelerator);

// The form gtk_accelerator_parse reads, "<Control><Alt>a": also the key of a grab.
std::string gtk_accelerator(const Accelerator& accelerator);

// The form RegisterHotKey takes: the MOD_ALT (1), MOD_CONTROL (2), MOD_SHIFT (4) and MOD_WIN
// (8) bits and a virtual-key code (US layout for the punctuation keys); nothing for a key
// Windows has no code of its own for.
struct Win32Hotkey {
  unsigned modifiers = 0;
  unsigned virtual_key = 0;
  bool operator==(const Win32Hotkey&) const = default;
};
std::optional<Win32Hotkey> win32_hotkey(const Accelerator& accelerator);

// The form the desktop portal takes as a preferred trigger (the XDG shortcuts format):
// "CTRL+ALT+a", "LOGO+SHIFT+Up".
std::string portal_trigger(const Accelerator& accelerator);

}  // namespace movra::shortcuts
