// The primary display copied with GDI into a top-down 32-bit DIB: BGRX rows, the
// layout the shared scaling and JPEG path takes.
#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "screen/screen_capture.h"

namespace movra::capture {
namespace {

// The host has just hidden its windows (by id); the window manager takes a moment to
// remove them, and what they covered is painted again by its owners after that.
constexpr auto kVacateDeadline = std::chrono::milliseconds(250);
constexpr auto kVacatePoll = std::chrono::milliseconds(2);
constexpr auto kRepaintSettle = std::chrono::milliseconds(30);

// Physical pixels: a thread that is not DPI aware sees a scaled display as a smaller,
// virtualised screen and copies it blurred. Per-monitor awareness for this grab's
// thread alone, so the host's windows keep the awareness they were made with.
class ScopedDpiAwareness {
 public:
  ScopedDpiAwareness() : previous_(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    // Before Windows 10 1703 only the first version exists.
    if (previous_ == nullptr) previous_ = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
  ScopedDpiAwareness(const ScopedDpiAwareness&) = delete;
  ScopedDpiAwareness& operator=(const ScopedDpiAwareness&) = delete;
  ~ScopedDpiAwareness() {
    if (previous_ != nullptr) SetThreadDpiAwarenessContext(previous_);
  }

 private:
  DPI_AWARENESS_CONTEXT previous_;
};

bool covers(HWND window, const RECT& screen) {
  if (IsWindow(window) == FALSE || IsWindowVisible(window) == FALSE || IsIconic(window) != FALSE) return false;
  RECT rect{};
  if (GetWindowRect(window, &rect) == FALSE) return false;
  RECT overlap{};
  return IntersectRect(&overlap, &rect, &screen) != FALSE;
}

void wait_until_vacated(const std::vector<std::uint64_t>& windows, const RECT& screen) {
  const auto deadline = std::chrono::steady_clock::now() + kVacateDeadline;
  for (;;) {
    bool covered = false;
    for (std::uint64_t id : windows) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the host hands its HWNDs over as integers
      covered = covered || covers(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)), screen);
    }
    if (!covered || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kVacatePoll);
  }
  std::this_thread::sleep_for(kRepaintSettle);
}

struct ScreenDc {
  HDC dc = GetDC(nullptr);
  ScreenDc() = default;
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  ~ScreenDc() {
    if (dc != nullptr) ReleaseDC(nullptr, dc);
  }
};

struct MemoryDc {
  HDC dc;
  explicit MemoryDc(HDC screen) : dc(CreateCompatibleDC(screen)) {}
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  ~MemoryDc() {
    if (dc != nullptr) DeleteDC(dc);
  }
};

// Deselected before it is deleted: GDI refuses to delete a bitmap still selected into a context.
struct Bitmap {
  HBITMAP bitmap;
  HDC selected_into = nullptr;
  HGDIOBJ previous = nullptr;
  Bitmap(HDC screen, int width, int height) : bitmap(CreateCompatibleBitmap(screen, width, height)) {}
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  void select(HDC dc) {
    previous = SelectObject(dc, bitmap);
    selected_into = dc;
  }
  ~Bitmap() {
    if (selected_into != nullptr) SelectObject(selected_into, previous);
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
};

}  // namespace

Result<BgrxFrame> grab_primary_display(const ScreenshotOptions& options) {
  const ScopedDpiAwareness physical_pixels;
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  if (width <= 0 || height <= 0) return fail("Invalid screen size");
  std::vector<std::uint64_t> vacated = options.vacated_windows;
  if (options.hide_windows) {
    auto hidden = options.hide_windows();
    vacated.insert(vacated.end(), hidden.begin(), hidden.end());
  }
  if (!vacated.empty()) wait_until_vacated(vacated, RECT{0, 0, width, height});

  const ScreenDc screen;
  if (screen.dc == nullptr) return fail("GetDC failed");
  const MemoryDc memory(screen.dc);
  if (memory.dc == nullptr) return fail("CreateCompatibleDC failed");
  Bitmap bitmap(screen.dc, width, height);
  if (bitmap.bitmap == nullptr) return fail("CreateCompatibleBitmap failed");
  bitmap.select(memory.dc);
  SetLastError(0);
  // A failure without a system error still leaves whatever was copied: take that.
  if (BitBlt(memory.dc, 0, 0, width, height, screen.dc, 0, 0, SRCCOPY) == FALSE && GetLastError() != 0) {
    return fail("BitBlt failed");
  }

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
  // GetDIBits wants the bitmap not selected into any context.
  SelectObject(memory.dc, bitmap.previous);
  bitmap.selected_into = nullptr;
  const int rows =
      GetDIBits(memory.dc, bitmap.bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  if (rows <= 0) return fail("GetDIBits failed");
  return BgrxFrame::from_vector(width, height, stride, std::move(pixels));
}

bool screen_capture_available() { return true; }

}  // namespace movra::capture
