#include "shortcuts/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace movra::shortcuts {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<unsigned> modifier(std::string_view part) {
  static constexpr std::array<std::pair<std::string_view, unsigned>, 11> kModifiers{{
      {"commandorcontrol", kControl},
      {"cmdorctrl", kControl},
      {"control", kControl},
      {"ctrl", kControl},
      {"alt", kAlt},
      {"option", kAlt},
      {"shift", kShift},
      {"command", kSuper},
      {"cmd", kSuper},
      {"super", kSuper},
      {"meta", kSuper},
  }};
  std::string name = lower(part);
  for (const auto& [text, bit] : kModifiers)
    if (name == text) return bit;
  return std::nullopt;
}

// Web key codes that are not a letter, a digit, a keypad digit or a function key.
std::optional<std::string> named_key(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 33> kKeys{{
      {"ArrowUp", "Up"},
      {"ArrowDown", "Down"},
      {"ArrowLeft", "Left"},
      {"ArrowRight", "Right"},
      {"Minus", "minus"},
      {"Equal", "equal"},
      {"BracketLeft", "bracketleft"},
      {"BracketRight", "bracketright"},
      {"Backslash", "backslash"},
      {"Semicolon", "semicolon"},
      {"Quote", "apostrophe"},
      {"Comma", "comma"},
      {"Period", "period"},
      {"Slash", "slash"},
      {"Backquote", "grave"},
      {"Space", "space"},
      {"Enter", "Return"},
      {"Tab", "Tab"},
      {"Escape", "Escape"},
      {"Backspace", "BackSpace"},
      {"Delete", "Delete"},
      {"Insert", "Insert"},
      {"Home", "Home"},
      {"End", "End"},
      {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"},
      {"PrintScreen", "Print"},
      {"NumpadAdd", "KP_Add"},
      {"NumpadSubtract", "KP_Subtract"},
      {"NumpadMultiply", "KP_Multiply"},
      {"NumpadDivide", "KP_Divide"},
      {"NumpadDecimal", "KP_Decimal"},
      {"NumpadEnter", "KP_Enter"},
  }};
  for (const auto& [web, keysym] : kKeys)
    if (code == web) return std::string(keysym);
  return std::nullopt;
}

std::optional<std::string> keysym_of(std::string_view code) {
  auto one_of = [](char c, char from, char to) { return c >= from && c <= to; };
  if (code.size() == 4 && code.starts_with("Key") && one_of(code[3], 'A', 'Z'))
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(code[3]))));
  if (code.size() == 6 && code.starts_with("Digit") && one_of(code[5], '0', '9')) return std::string(1, code[5]);
  if (code.size() == 7 && code.starts_with("Numpad") && one_of(code[6], '0', '9'))
    return "KP_" + std::string(1, code[6]);
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' &&
      std::ranges::all_of(code.substr(1), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    int n = std::stoi(std::string(code.substr(1)));
    if (n >= 1 && n <= 24 && code[1] != '0') return std::string(code);
    return std::nullopt;
  }
  return named_key(code);
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator result;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    std::string_view part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (plus == std::string_view::npos) {
      auto keysym = keysym_of(part);
      if (!keysym) return std::nullopt;
      result.keysym = std::move(*keysym);
      return result;
    }
    auto bit = modifier(part);
    if (!bit || (result.modifiers & *bit) != 0) return std::nullopt;
    result.modifiers |= *bit;
    start = plus + 1;
  }
}

bool spares_typing(const Accelerator& accelerator) {
  if ((accelerator.modifiers & (kControl | kAlt | kSuper)) != 0) return true;
  const std::string_view key = accelerator.keysym;
  return key.size() >= 2 && key[0] == 'F' &&
         std::ranges::all_of(key.substr(1), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string gtk_accelerator(const Accelerator& accelerator) {
  std::string out;
  if ((accelerator.modifiers & kShift) != 0) out += "<Shift>";
  if ((accelerator.modifiers & kControl) != 0) out += "<Control>";
  if ((accelerator.modifiers & kAlt) != 0) out += "<Alt>";
  if ((accelerator.modifiers & kSuper) != 0) out += "<Super>";
  return out + accelerator.keysym;
}

std::string portal_trigger(const Accelerator& accelerator) {
  std::string out;
  if ((accelerator.modifiers & kControl) != 0) out += "CTRL+";
  if ((accelerator.modifiers & kAlt) != 0) out += "ALT+";
  if ((accelerator.modifiers & kShift) != 0) out += "SHIFT+";
  if ((accelerator.modifiers & kSuper) != 0) out += "LOGO+";
  return out + accelerator.keysym;
}

std::optional<Win32Hotkey> win32_hotkey(const Accelerator& accelerator) {
  Win32Hotkey out;
  if ((accelerator.modifiers & kAlt) != 0) out.modifiers |= 0x1;
  if ((accelerator.modifiers & kControl) != 0) out.modifiers |= 0x2;
  if ((accelerator.modifiers & kShift) != 0) out.modifiers |= 0x4;
  if ((accelerator.modifiers & kSuper) != 0) out.modifiers |= 0x8;

  const std::string_view key = accelerator.keysym;
  const auto digits_after = [&key](std::size_t from) {
    return key.size() > from && std::ranges::all_of(key.substr(from), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    out.virtual_key = 'A' + static_cast<unsigned>(key[0] - 'a');
  } else if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    out.virtual_key = static_cast<unsigned char>(key[0]);
  } else if (key.size() == 4 && key.starts_with("KP_") && digits_after(3)) {
    out.virtual_key = 0x60 + static_cast<unsigned>(key[3] - '0');  // VK_NUMPAD0..9
  } else if (key.size() >= 2 && key[0] == 'F' && digits_after(1)) {
    out.virtual_key = 0x70 + static_cast<unsigned>(std::stoi(std::string(key.substr(1))) - 1);  // VK_F1..F24
  } else {
    static constexpr std::array<std::pair<std::string_view, unsigned>, 33> kKeys{{
        {"Up", 0x26},          {"Down", 0x28},        {"Left", 0x25},        {"Right", 0x27},
        {"minus", 0xBD},       {"equal", 0xBB},       {"bracketleft", 0xDB}, {"bracketright", 0xDD},
        {"backslash", 0xDC},   {"semicolon", 0xBA},   {"apostrophe", 0xDE},  {"comma", 0xBC},
        {"period", 0xBE},      {"slash", 0xBF},       {"grave", 0xC0},       {"space", 0x20},
        {"Return", 0x0D},      {"Tab", 0x09},         {"Escape", 0x1B},      {"BackSpace", 0x08},
        {"Delete", 0x2E},      {"Insert", 0x2D},      {"Home", 0x24},        {"End", 0x23},
        {"Page_Up", 0x21},     {"Page_Down", 0x22},   {"Print", 0x2C},       {"KP_Add", 0x6B},
        {"KP_Subtract", 0x6D}, {"KP_Multiply", 0x6A}, {"KP_Divide", 0x6F},   {"KP_Decimal", 0x6E},
        {"KP_Enter", 0x0D},  // Windows gives both Enter keys one code
    }};
    const auto* found = std::ranges::find(kKeys, key, &std::pair<std::string_view, unsigned>::first);
    if (found == kKeys.end()) return std::nullopt;
    out.virtual_key = found->second;
  }
  return out;
}

}  // namespace movra::shortcuts
