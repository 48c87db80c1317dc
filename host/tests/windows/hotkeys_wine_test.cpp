// RegisterHotKey under Wine: a grab taken, the same keys refused to a second holder with
// the reason, free again once released, and a WM_HOTKEY turned into a press and, the key
// being up, a release.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <vector>

#include "shortcuts/hotkeys.h"

namespace movra::shortcuts {
namespace {

Accelerator accelerator(const char* text) {
  auto parsed = parse_accelerator(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Accelerator{});
}

TEST(WindowsHotkeys, ASecondHolderOfTheSameKeysIsRefusedWithTheReason) {
  auto first = create_hotkeys();
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = create_hotkeys();
  ASSERT_TRUE(second.ok()) << second.error();
  const Accelerator keys = accelerator("CommandOrControl+Alt+KeyA");

  ASSERT_TRUE((*first)->grab(keys, [](bool) {}).ok());
  auto again = (*first)->grab(keys, [](bool) {});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "already registered");
  auto taken = (*second)->grab(keys, [](bool) {});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "taken by another program");

  (*first)->release(keys);
  auto now_free = (*second)->grab(keys, [](bool) {});
  EXPECT_TRUE(now_free.ok()) << now_free.error();
}

TEST(WindowsHotkeys, AHotKeyMessageIsOnePressThenARelease) {
  auto hotkeys = create_hotkeys();
  ASSERT_TRUE(hotkeys.ok()) << hotkeys.error();
  std::vector<bool> seen;
  ASSERT_TRUE((*hotkeys)->grab(accelerator("Control+Alt+Shift+ArrowUp"), [&seen](bool p) { seen.push_back(p); }).ok());
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"MovraHotkeys", nullptr);
  ASSERT_NE(window, nullptr);
  // What Windows posts for the keys, twice, as a held key would without MOD_NOREPEAT.
  const LPARAM keys = MAKELPARAM(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_UP);
  PostMessageW(window, WM_HOTKEY, 1, keys);
  PostMessageW(window, WM_HOTKEY, 1, keys);
  // Keys nobody grabbed do nothing.
  PostMessageW(window, WM_HOTKEY, 7, MAKELPARAM(MOD_CONTROL, 'Q'));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  MSG msg;
  while (seen.size() < 2 && std::chrono::steady_clock::now() < give_up) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace movra::shortcuts
