// Win32 windows as the overlay uses them: their styles and z-order band, click-through,
// capture exclusion and its degraded flag, sizes below the minimum, and the loop's queue.
#include <gtest/gtest.h>

#include <thread>

#include "overlay/capture_protection.h"
#include "platform/windows/win_platform.h"

namespace movra::platform::win {
namespace {

WindowOptions overlay_options() {
  WindowOptions o;
  o.label = "overlay";
  o.title = " ";
  o.url = "/desktop?overlay=overlay";
  o.transparent = true;
  o.decorations = false;
  o.shadow = false;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.content_protected = true;
  o.resizable = false;
  o.visible = false;
  o.focus = false;
  o.background = {0, 0, 0, 0};
  o.size = {1040, 560};
  o.min_size = LogicalSize{480, 320};
  o.x = 40;
  o.y = 30;
  return o;
}

Config config() {
  Config c;
  c.app_scheme = "movra-app";
  return c;
}

class Win32Window : public ::testing::Test {
 protected:
  WinPlatform platform{config(), Callbacks{}, nullptr};
};

LONG_PTR ex_style(Window* w) { return GetWindowLongPtrW(static_cast<WinWindow*>(w)->hwnd(), GWL_EXSTYLE); }
LONG_PTR style(Window* w) { return GetWindowLongPtrW(static_cast<WinWindow*>(w)->hwnd(), GWL_STYLE); }

TEST_F(Win32Window, TheOverlayIsAFramelessTopmostToolWindow) {
  auto created = platform.create_window(overlay_options());
  ASSERT_TRUE(created) << created.error();
  Window* w = *created;
  EXPECT_EQ(style(w) & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX), 0);  // frameless, not resizable
  EXPECT_NE(style(w) & WS_POPUP, 0);
  EXPECT_NE(ex_style(w) & WS_EX_NOREDIRECTIONBITMAP, 0);  // transparent
  EXPECT_TRUE(w->is_always_on_top());
  EXPECT_FALSE(w->is_visible());
  EXPECT_EQ(w->outer_position().x, 40);
  EXPECT_EQ(w->outer_size().width, 1040);

  // Tool window: no taskbar button, no Alt+Tab entry; the second time nothing changes.
  EXPECT_TRUE(w->make_tool_window());
  EXPECT_NE(ex_style(w) & WS_EX_TOOLWINDOW, 0);
  EXPECT_EQ(ex_style(w) & WS_EX_APPWINDOW, 0);
  EXPECT_FALSE(w->make_tool_window());

  w->set_always_on_top(false);
  EXPECT_FALSE(w->is_always_on_top());
  w->set_always_on_top(true);
  EXPECT_TRUE(w->is_always_on_top());

  // Click-through and back.
  w->set_ignore_cursor_events(true);
  EXPECT_EQ(ex_style(w) & (WS_EX_TRANSPARENT | WS_EX_LAYERED), WS_EX_TRANSPARENT | WS_EX_LAYERED);
  w->set_ignore_cursor_events(false);
  EXPECT_EQ(ex_style(w) & (WS_EX_TRANSPARENT | WS_EX_LAYERED), 0);

  // The bar: a programmatic size below the minimum is taken.
  w->set_size({380, 64});
  EXPECT_EQ(w->outer_size().width, 380);
  EXPECT_EQ(w->outer_size().height, 64);
  w->set_title("");
  w->show();
  EXPECT_TRUE(w->is_visible());
}

TEST_F(Win32Window, CaptureExclusionReportsWhenItCouldNotBeHad) {
  auto created = platform.create_window(overlay_options());
  ASSERT_TRUE(created);
  HWND hwnd = static_cast<WinWindow*>(*created)->hwnd();
  overlay::CaptureProtection protection;
  protection.protect_all(platform);
  // Where the system refuses exclusion (Wine: error 8), the window is at least blacked out
  // and the flag says so; where it grants it, the flag stays down.
  DWORD affinity = 0;
  const bool excluded = GetWindowDisplayAffinity(hwnd, &affinity) != FALSE && affinity == WDA_EXCLUDEFROMCAPTURE;
  EXPECT_EQ(protection.degraded(), !excluded);
  EXPECT_EQ((*created)->exclude_from_capture(), excluded);
}

TEST_F(Win32Window, TheLoopRunsPostedWorkInOrderAndQuits) {
  ASSERT_TRUE(platform.create_window(overlay_options()));
  const DWORD loop_thread = GetCurrentThreadId();
  std::vector<int> ran;
  bool on_loop = true;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i)
      platform.post([&, i] {
        ran.push_back(i);
        on_loop = on_loop && GetCurrentThreadId() == loop_thread;
      });
    platform.post([&] { platform.quit(7); });
  });
  EXPECT_EQ(platform.run(), 7);
  poster.join();
  EXPECT_TRUE(on_loop);
  ASSERT_EQ(ran.size(), 100U);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST_F(Win32Window, ClosingTheLastWindowEndsTheLoop) {
  std::vector<std::string> closed;
  Callbacks callbacks;
  callbacks.on_window_closed = [&](const std::string& label) { closed.push_back(label); };
  WinPlatform own{config(), std::move(callbacks), nullptr};
  auto w = own.create_window(overlay_options());
  ASSERT_TRUE(w);
  EXPECT_FALSE(own.create_window(overlay_options()));  // one window per label
  own.post([&] { (*w)->close(); });
  EXPECT_EQ(own.run(), 0);
  EXPECT_EQ(closed, std::vector<std::string>{"overlay"});
  EXPECT_EQ(own.find_window("overlay"), nullptr);
}

}  // namespace
}  // namespace movra::platform::win
