// The GDI grab under Wine, on the test fixture's Xvfb screen: a window of four known
// colours fills the screen, and the grab must read them back in place (rows top to
// bottom, columns left to right, blue-green-red byte order).
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "screen/screen_capture.h"

namespace movra::capture {
namespace {

using namespace std::chrono_literals;

struct Colour {
  std::uint8_t r, g, b;
};

// Quadrants: top-left, top-right, bottom-left, bottom-right. No two share a channel
// pattern, so swapped channels, flipped rows or mirrored columns all show.
constexpr std::array<Colour, 4> kQuadrants{{{220, 30, 30}, {30, 200, 40}, {20, 40, 230}, {250, 250, 250}}};
constexpr Colour kCover{200, 0, 200};

LRESULT CALLBACK paint_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, wparam, lparam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  const bool cover = GetWindowLongPtrW(window, GWLP_USERDATA) != 0;
  const int w = client.right, h = client.bottom;
  for (int q = 0; q < 4; ++q) {
    const Colour c = cover ? kCover : kQuadrants[static_cast<std::size_t>(q)];
    HBRUSH brush = CreateSolidBrush(RGB(c.r, c.g, c.b));
    const RECT part{q % 2 == 0 ? 0 : w / 2, q < 2 ? 0 : h / 2, q % 2 == 0 ? w / 2 : w, q < 2 ? h / 2 : h};
    FillRect(dc, &part, brush);
    DeleteObject(brush);
  }
  EndPaint(window, &paint);
  return 0;
}

// Windows live on a thread of their own that keeps pumping messages, as the host's do,
// so they repaint while the test's thread grabs.
class ScreenPainter {
 public:
  ScreenPainter() {
    thread_ = std::thread([this] { run(); });
    while (!ready_.load()) std::this_thread::sleep_for(1ms);
  }
  ScreenPainter(const ScreenPainter&) = delete;
  ScreenPainter& operator=(const ScreenPainter&) = delete;
  ~ScreenPainter() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

  HWND cover() const { return cover_; }

 private:
  void run() {
    thread_id_ = GetCurrentThreadId();
    WNDCLASSW cls{};
    cls.lpfnWndProc = &paint_window;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"MovraGdiTest";
    RegisterClassW(&cls);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    auto make = [&](bool cover) {
      HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, cls.lpszClassName, L"", WS_POPUP, 0, 0, w, h,
                                    nullptr, nullptr, cls.hInstance, nullptr);
      SetWindowLongPtrW(window, GWLP_USERDATA, cover ? 1 : 0);
      ShowWindow(window, SW_SHOWNOACTIVATE);
      UpdateWindow(window);
      return window;
    };
    background_ = make(false);
    cover_ = make(true);
    ready_ = true;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    DestroyWindow(cover_);
    DestroyWindow(background_);
  }

  std::thread thread_;
  std::atomic<bool> ready_{false};
  DWORD thread_id_ = 0;
  HWND background_ = nullptr;
  HWND cover_ = nullptr;
};

Colour pixel(const BgrxFrame& frame, int x, int y) {
  const std::uint8_t* p = frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride + x * 4;
  return {p[2], p[1], p[0]};
}

// The quadrants' centres, or the first colour that differs.
std::string quadrant_mismatch(const BgrxFrame& frame, bool expect_cover) {
  for (int q = 0; q < 4; ++q) {
    const int x = frame.width / 4 + (q % 2) * frame.width / 2, y = frame.height / 4 + (q / 2) * frame.height / 2;
    const Colour want = expect_cover ? kCover : kQuadrants[static_cast<std::size_t>(q)];
    const Colour got = pixel(frame, x, y);
    if (got.r != want.r || got.g != want.g || got.b != want.b) {
      return "quadrant " + std::to_string(q) + " at (" + std::to_string(x) + "," + std::to_string(y) + ") is " +
             std::to_string(got.r) + "," + std::to_string(got.g) + "," + std::to_string(got.b);
    }
  }
  return "";
}

// The first grab that shows `cover`'s state, within a second (Wine flushes painted
// windows to the X server asynchronously).
Result<BgrxFrame> grab_showing(bool cover, const ScreenshotOptions& options = {}) {
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  for (;;) {
    auto frame = grab_primary_display(options);
    if (!frame || quadrant_mismatch(*frame, cover).empty() || std::chrono::steady_clock::now() > deadline) return frame;
    std::this_thread::sleep_for(20ms);
  }
}

TEST(GdiGrab, CopiesThePrimaryDisplayWithItsColoursInPlace) {
  ScreenPainter painter;
  auto covered = grab_showing(true);
  ASSERT_TRUE(covered && quadrant_mismatch(*covered, true).empty()) << "the cover window never reached the screen";

  // As the host does before a grab: its window steps aside, then the grab is told which
  // windows to wait for (one gone for good here: a closed window must not hold it up).
  // Under Wine without a window manager the hide itself takes ~2 s, so it is done
  // before the grab starts.
  ShowWindow(painter.cover(), SW_HIDE);
  ScreenshotOptions options;
  options.vacated_windows = {reinterpret_cast<std::uintptr_t>(painter.cover()), 0xDEAD0};
  const auto started = std::chrono::steady_clock::now();
  auto frame = grab_primary_display(options);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 250ms) << "waited for windows that are not there";
  EXPECT_EQ(frame->width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(frame->height, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(frame->stride, static_cast<std::size_t>(frame->width) * 4);
  EXPECT_EQ(quadrant_mismatch(*frame, false), "");

  auto url = capture_screenshot();
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->rfind(kJpegDataUrlPrefix, 0), 0U);
  EXPECT_TRUE(screen_capture_available());
}

}  // namespace
}  // namespace movra::capture
