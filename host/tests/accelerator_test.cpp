#include "shortcuts/accelerator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace movra::shortcuts {
namespace {

struct Case {
  const char* text;
  const char* gtk;  // nullptr: not an accelerator
};

class AcceleratorTest : public ::testing::TestWithParam<Case> {};

TEST_P(AcceleratorTest, ParsesToTheX11Form) {
  const Case& c = GetParam();
  auto parsed = parse_accelerator(c.text);
  if (c.gtk == nullptr) {
    EXPECT_FALSE(parsed.has_value()) << c.text;
    return;
  }
  ASSERT_TRUE(parsed.has_value()) << c.text;
  EXPECT_EQ(gtk_accelerator(*parsed), c.gtk);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceleratorTest,
    ::testing::Values(
        // The overlay's accelerators: CommandOrControl is Ctrl here.
        Case{"CommandOrControl+Alt+KeyA", "<Control><Alt>a"}, Case{"CommandOrControl+Alt+Digit4", "<Control><Alt>4"},
        Case{"Control+Alt+Shift+ArrowUp", "<Shift><Control><Alt>Up"},
        Case{"Control+Alt+Shift+KeyU", "<Shift><Control><Alt>u"},
        Case{"CommandOrControl+Alt+ArrowLeft", "<Control><Alt>Left"},
        Case{"CommandOrControl+Alt+Minus", "<Control><Alt>minus"},
        Case{"CommandOrControl+Alt+Equal", "<Control><Alt>equal"},
        Case{"CommandOrControl+Alt+NumpadSubtract", "<Control><Alt>KP_Subtract"},
        Case{"CommandOrControl+Alt+NumpadAdd", "<Control><Alt>KP_Add"},
        Case{"Ctrl+Alt+Cmd+KeyH", "<Control><Alt><Super>h"}, Case{"Numpad5", "KP_5"}, Case{"F12", "F12"},
        Case{"Shift+PrintScreen", "<Shift>Print"}, Case{"alt+quote", nullptr}, Case{"Alt+Quote", "<Alt>apostrophe"},
        // Not accelerators.
        Case{"", nullptr}, Case{"Ctrl+Alt", nullptr}, Case{"Ctrl+", nullptr}, Case{"Ctrl+Ctrl+KeyA", nullptr},
        Case{"Hyper+KeyA", nullptr}, Case{"Ctrl+KeyA+KeyB", nullptr}, Case{"Ctrl+a", nullptr}, Case{"F0", nullptr},
        Case{"F25", nullptr}, Case{"F01", nullptr}, Case{"Digit10", nullptr}));

TEST(SparesTyping, OnlyAcceleratorsThatLeaveTypingAloneMayBeGrabbed) {
  struct Row {
    const char* text;
    bool spares;
  };
  for (const Row& row : {Row{"CommandOrControl+Alt+KeyA", true}, Row{"Control+KeyQ", true}, Row{"Alt+Digit1", true},
                         Row{"Super+KeyE", true}, Row{"F9", true}, Row{"Shift+F24", true}, Row{"KeyA", false},
                         Row{"Shift+KeyA", false}, Row{"Digit7", false}, Row{"Numpad5", false}, Row{"Space", false},
                         Row{"Enter", false}, Row{"Backspace", false}, Row{"Shift+PrintScreen", false}}) {
    auto parsed = parse_accelerator(row.text);
    ASSERT_TRUE(parsed) << row.text;
    EXPECT_EQ(spares_typing(*parsed), row.spares) << row.text;
  }
}

TEST(Win32Hotkey, TheOverlaysAcceleratorsInRegisterHotKeysForm) {
  struct Row {
    const char* text;
    Win32Hotkey hotkey;  // MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8; virtual-key code
  };
  for (const Row& row : {
           Row{"CommandOrControl+Alt+KeyA", {0x3, 'A'}},
           Row{"CommandOrControl+Alt+Digit4", {0x3, '4'}},
           Row{"Control+Alt+Shift+ArrowUp", {0x7, 0x26}},
           Row{"Control+Alt+Shift+ArrowRight", {0x7, 0x27}},
           Row{"CommandOrControl+Alt+Minus", {0x3, 0xBD}},
           Row{"CommandOrControl+Alt+Equal", {0x3, 0xBB}},
           Row{"CommandOrControl+Alt+NumpadSubtract", {0x3, 0x6D}},
           Row{"CommandOrControl+Alt+NumpadAdd", {0x3, 0x6B}},
           Row{"Super+Numpad0", {0x8, 0x60}},
           Row{"Shift+F1", {0x4, 0x70}},
           Row{"F24", {0, 0x87}},
       }) {
    auto parsed = parse_accelerator(row.text);
    ASSERT_TRUE(parsed) << row.text;
    EXPECT_EQ(win32_hotkey(*parsed), row.hotkey) << row.text;
  }
}

TEST(Win32Hotkey, EveryKeyTheParserTakesHasAVirtualKey) {
  std::vector<std::string> codes{
      "ArrowUp",        "ArrowDown",      "ArrowLeft",    "ArrowRight",    "Minus",      "Equal",       "BracketLeft",
      "BracketRight",   "Backslash",      "Semicolon",    "Quote",         "Comma",      "Period",      "Slash",
      "Backquote",      "Space",          "Enter",        "Tab",           "Escape",     "Backspace",   "Delete",
      "Insert",         "Home",           "End",          "PageUp",        "PageDown",   "PrintScreen", "NumpadAdd",
      "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal", "NumpadEnter"};
  for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(std::string("Key") + c);
  for (char c = '0'; c <= '9'; ++c)
    codes.push_back(std::string("Digit") + c), codes.push_back(std::string("Numpad") + c);
  for (int f = 1; f <= 24; ++f) codes.push_back("F" + std::to_string(f));
  std::set<unsigned> seen;
  for (const std::string& code : codes) {
    auto parsed = parse_accelerator("Ctrl+" + code);
    ASSERT_TRUE(parsed) << code;
    auto hotkey = win32_hotkey(*parsed);
    ASSERT_TRUE(hotkey) << code;
    EXPECT_NE(hotkey->virtual_key, 0u) << code;
    seen.insert(hotkey->virtual_key);
  }
  // Distinct keys get distinct codes, but for the two Enter keys, which Windows does not tell apart.
  EXPECT_EQ(seen.size(), codes.size() - 1);
}

}  // namespace
}  // namespace movra::shortcuts
