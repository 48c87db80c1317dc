// The preferred trigger the shortcuts portal is given for each accelerator.
#include <gtest/gtest.h>

#include "shortcuts/accelerator.h"

namespace movra::shortcuts {
namespace {

TEST(PortalTrigger, WritesTheXdgShortcutsForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"CommandOrControl+Alt+KeyA", "CTRL+ALT+a"},   {"Control+Alt+Shift+ArrowUp", "CTRL+ALT+SHIFT+Up"},
      {"CommandOrControl+Alt+Digit4", "CTRL+ALT+4"}, {"CommandOrControl+Alt+NumpadSubtract", "CTRL+ALT+KP_Subtract"},
      {"Ctrl+Alt+Cmd+KeyH", "CTRL+ALT+LOGO+h"},      {"F12", "F12"},
  };
  for (const auto& [text, trigger] : cases) {
    auto parsed = parse_accelerator(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(portal_trigger(*parsed), trigger) << text;
  }
}

}  // namespace
}  // namespace movra::shortcuts
