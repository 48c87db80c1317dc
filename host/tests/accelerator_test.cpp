#include "shortcuts/accelerator.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace movra::shortcuts
