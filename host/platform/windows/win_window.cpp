#include "platform/windows/win_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/windows/win_platform.h"

namespace movra::platform::win {
namespace {

constexpr DWORD kFramelessStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kResizableStyle = WS_THICKFRAME | WS_MAXIMIZEBOX;

LONG_PTR ex_style(HWND hwnd) { return GetWindowLongPtrW(hwnd, GWL_EXSTYLE); }

Rect rect_of(const RECT& r) { return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

WPARAM hit_test_of(Edge edge) {
  switch (edge) {
    case Edge::North:
      return HTTOP;
    case Edge::South:
      return HTBOTTOM;
    case Edge::East:
      return HTRIGHT;
    case Edge::West:
      return HTLEFT;
    case Edge::NorthEast:
      return HTTOPRIGHT;
    case Edge::NorthWest:
      return HTTOPLEFT;
    case Edge::SouthEast:
      return HTBOTTOMRIGHT;
    case Edge::SouthWest:
      return HTBOTTOMLEFT;
  }
  return HTBOTTOMRIGHT;
}

// The page's mousedown reaches us after a round trip; a click that already ended must not
// start a drag, or the window sticks to the pointer.
bool primary_button_down() {
  const int button = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(button) & 0x8000) != 0;
}

// Windows of this process other than `except` get the same exclusion.
BOOL CALLBACK protect_own_window(HWND hwnd, LPARAM /*data*/) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == GetCurrentProcessId() && SetWindowDisplayAffinity(hwnd, WDA_EXCLUDEFROMCAPTURE) == FALSE)
    SetWindowDisplayAffinity(hwnd, WDA_MONITOR);
  return TRUE;
}

BOOL CALLBACK set_child_affinity(HWND hwnd, LPARAM affinity) {
  SetWindowDisplayAffinity(hwnd, static_cast<DWORD>(affinity));
  return TRUE;
}

}  // namespace

WinWindow::WinWindow(WinPlatform& platform, const WindowOptions& options, std::string token)
    : platform_(platform),
      label_(options.label),
      token_(std::move(token)),
      decorated_(options.decorations),
      resizable_(options.resizable),
      focus_on_show_(options.focus),
      background_(options.background),
      min_(options.min_size.value_or(LogicalSize{})) {}

WinWindow::~WinWindow() {
  view_.reset();
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

bool WinWindow::create(const WindowOptions& o) {
  DWORD style = decorated_ ? WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN : kFramelessStyle;
  if (!decorated_ && resizable_) style |= kResizableStyle;
  if (decorated_ && !resizable_) style &= ~static_cast<DWORD>(kResizableStyle);
  DWORD ex = 0;
  // A transparent window has no surface of its own: the page's, with its alpha, is all there is.
  if (o.transparent) ex |= WS_EX_NOREDIRECTIONBITMAP;
  if (o.always_on_top) ex |= WS_EX_TOPMOST;
  hwnd_ = CreateWindowExW(ex, window_class(), widen(o.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd_ == nullptr) return false;
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The frame is taken away now that the window exists (WM_NCCALCSIZE).
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  set_size(o.size);
  if (o.min_size) min_ = *o.min_size;
  if (o.x && o.y) {
    set_position(*o.x, *o.y, false);
  } else {
    center();
  }
  if (!o.shadow) set_shadow(false);
  if (o.skip_taskbar) set_skip_taskbar(true);
  return true;
}

int WinWindow::to_physical(double logical) const { return static_cast<int>(std::lround(logical * scale_factor())); }

void WinWindow::show() {
  ShowWindow(hwnd_, focus_on_show_ ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (IsIconic(hwnd_) != FALSE) ShowWindow(hwnd_, focus_on_show_ ? SW_RESTORE : SW_SHOWNOACTIVATE);
  if (view_) view_->set_visible(true);
  // A taskbar button comes back with every show; a skipped window loses it again.
  if (skip_taskbar_) set_skip_taskbar(true);
}
void WinWindow::hide() { ShowWindow(hwnd_, SW_HIDE); }
void WinWindow::close() { DestroyWindow(hwnd_); }
void WinWindow::focus() {
  if (IsIconic(hwnd_) != FALSE) ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
  if (view_) view_->focus();
}
void WinWindow::minimize() { ShowWindow(hwnd_, SW_MINIMIZE); }
void WinWindow::unminimize() {
  if (IsIconic(hwnd_) != FALSE) ShowWindow(hwnd_, SW_RESTORE);
}
void WinWindow::maximize() { ShowWindow(hwnd_, SW_MAXIMIZE); }
void WinWindow::unmaximize() {
  if (IsZoomed(hwnd_) != FALSE) ShowWindow(hwnd_, SW_RESTORE);
}
bool WinWindow::is_maximized() const { return IsZoomed(hwnd_) != FALSE; }
bool WinWindow::is_minimized() const { return IsIconic(hwnd_) != FALSE; }
bool WinWindow::is_visible() const { return IsWindowVisible(hwnd_) != FALSE; }

void WinWindow::set_size(LogicalSize size) {
  const double width = std::max(1.0, size.width);
  const double height = std::max(1.0, size.height);
  // A size asked for below the minimum (the overlay's bar) lowers the minimum rather than
  // being silently refused.
  min_ = {std::min(min_.width, width), std::min(min_.height, height)};
  SetWindowPos(hwnd_, nullptr, 0, 0, to_physical(width), to_physical(height),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
void WinWindow::set_min_size(LogicalSize size) { min_ = size; }
void WinWindow::set_position(double x, double y, bool physical) {
  const double s = physical ? 1.0 : scale_factor();
  SetWindowPos(hwnd_, nullptr, static_cast<int>(std::lround(x * s)), static_cast<int>(std::lround(y * s)), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
void WinWindow::center() {
  auto monitor = current_monitor();
  if (!monitor) return;
  const auto size = outer_size();
  const Rect& area = monitor->work_area;
  set_position(area.x + (area.width - size.width) / 2.0, area.y + (area.height - size.height) / 2.0, true);
}
PhysicalSize WinWindow::inner_size() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  return {r.right - r.left, r.bottom - r.top};
}
PhysicalSize WinWindow::outer_size() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return {r.right - r.left, r.bottom - r.top};
}
PhysicalPosition WinWindow::outer_position() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return {r.left, r.top};
}
double WinWindow::scale_factor() const {
  const UINT dpi = GetDpiForWindow(hwnd_);
  return dpi == 0 ? 1.0 : dpi / 96.0;
}
std::optional<MonitorInfo> WinWindow::current_monitor() const {
  HMONITOR monitor = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || GetMonitorInfoW(monitor, &info) == FALSE) return std::nullopt;
  UINT dpi_x = 96;
  UINT dpi_y = 96;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) dpi_x = 96;
  return MonitorInfo{narrow(info.szDevice), dpi_x / 96.0, rect_of(info.rcMonitor), rect_of(info.rcWork)};
}

void WinWindow::set_title(const std::string& title) { SetWindowTextW(hwnd_, widen(title).c_str()); }
// The topmost band, without moving, sizing or activating the window.
void WinWindow::set_always_on_top(bool on) {
  SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}
bool WinWindow::is_always_on_top() const { return (ex_style(hwnd_) & WS_EX_TOPMOST) != 0; }
void WinWindow::set_skip_taskbar(bool skip) {
  skip_taskbar_ = skip;
  ComPtr<ITaskbarList> taskbar;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                              reinterpret_cast<void**>(taskbar.put()))) ||
      FAILED(taskbar->HrInit()))
    return;
  if (skip) {
    taskbar->DeleteTab(hwnd_);
  } else {
    taskbar->AddTab(hwnd_);
  }
}
// A frameless window keeps the system's shadow through a one-pixel frame extension.
void WinWindow::set_shadow(bool on) {
  const MARGINS margins{on ? 1 : 0, on ? 1 : 0, on ? 1 : 0, on ? 1 : 0};
  DwmExtendFrameIntoClientArea(hwnd_, &margins);
}
void WinWindow::set_resizable(bool resizable) {
  resizable_ = resizable;
  apply_frame_style();
}
void WinWindow::set_background_color(Rgba color) {
  background_ = color;
  if (view_) view_->set_background(color);
  InvalidateRect(hwnd_, nullptr, TRUE);
}
// Clicks go to the windows below: a layered window that is transparent to hit tests.
void WinWindow::set_ignore_cursor_events(bool ignore) {
  ignore_cursor_ = ignore;
  LONG_PTR ex = ex_style(hwnd_);
  if (ignore) {
    ex |= WS_EX_TRANSPARENT | WS_EX_LAYERED;
  } else {
    ex &= ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT | WS_EX_LAYERED);
  }
  SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, ex);
  // A layered window shows nothing until it is given its opacity.
  if (ignore) SetLayeredWindowAttributes(hwnd_, 0, 255, LWA_ALPHA);
}

// Left out of captures where the system can; where it cannot, at least blacked out
// (monitor-only). The window's children and the process's other top-level windows follow.
bool WinWindow::exclude_from_capture() {
  const bool excluded = SetWindowDisplayAffinity(hwnd_, WDA_EXCLUDEFROMCAPTURE) != FALSE;
  if (!excluded) SetWindowDisplayAffinity(hwnd_, WDA_MONITOR);
  EnumChildWindows(hwnd_, &set_child_affinity, excluded ? WDA_EXCLUDEFROMCAPTURE : WDA_MONITOR);
  EnumWindows(&protect_own_window, 0);
  return excluded;
}

// No taskbar button and no Alt+Tab entry; the frame is refreshed only when the style changed.
bool WinWindow::make_tool_window() {
  const LONG_PTR old_style = ex_style(hwnd_);
  const LONG_PTR new_style = (old_style & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW;
  if (new_style == old_style) return false;
  SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, new_style);
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  return true;
}

void WinWindow::start_move_drag() {
  if (!primary_button_down()) return;
  POINT at{};
  GetCursorPos(&at);
  ReleaseCapture();
  PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
}
void WinWindow::start_resize_drag(Edge edge) {
  if (!primary_button_down() || !resizable_) return;
  POINT at{};
  GetCursorPos(&at);
  ReleaseCapture();
  PostMessageW(hwnd_, WM_NCLBUTTONDOWN, hit_test_of(edge), MAKELPARAM(at.x, at.y));
}

void WinWindow::deliver_event(std::string_view name, std::string_view payload_json) {
  if (view_) view_->deliver_event(name, payload_json);
}

std::optional<std::string> WinWindow::take_restart_reason() {
  return view_ ? view_->take_restart_reason() : std::nullopt;
}

void WinWindow::apply_frame_style() {
  LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  if (resizable_) {
    style |= kResizableStyle;
  } else {
    style &= ~static_cast<LONG_PTR>(kResizableStyle);
  }
  SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::optional<LRESULT> WinWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE:
      // Frameless: the client area is the whole window. Maximised, the system puts the
      // (invisible) resize border off screen; the client area stays on it.
      if (decorated_ || wparam == FALSE) return std::nullopt;
      if (IsZoomed(hwnd_) != FALSE) {
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        const UINT dpi = GetDpiForWindow(hwnd_);
        const int border = GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
        InflateRect(&params->rgrc[0], -border, -border);
      }
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {std::max(1, to_physical(min_.width)), std::max(1, to_physical(min_.height))};
      return 0;
    }
    case WM_SIZE: {
      RECT client{};
      GetClientRect(hwnd_, &client);
      if (view_) view_->set_bounds(client);
      if (wparam != SIZE_MINIMIZED) platform_.resized(*this, outer_size());
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ERASEBKGND: {
      if (background_.a == 0) return 1;  // the page draws everything
      RECT client{};
      GetClientRect(hwnd_, &client);
      HBRUSH brush = CreateSolidBrush(RGB(background_.r, background_.g, background_.b));
      FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      view_.reset();
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      hwnd_ = nullptr;                    // already on its way out
      platform_.window_destroyed(*this);  // deletes this window
      return 0;
    default:
      return std::nullopt;
  }
}

}  // namespace movra::platform::win
