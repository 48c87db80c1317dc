#pragma once
// One application window: a frameless Win32 window holding one WebView2.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/windows/webview_host.h"

namespace movra::platform::win {

class WinPlatform;

class WinWindow final : public Window {
 public:
  WinWindow(WinPlatform& platform, const WindowOptions& options, std::string token);
  ~WinWindow() override;
  WinWindow(const WinWindow&) = delete;
  WinWindow& operator=(const WinWindow&) = delete;

  // Creates the native window; false when the system refused.
  bool create(const WindowOptions& options);
  HWND hwnd() const { return hwnd_; }
  WebViewHost* view() const { return view_.get(); }
  void set_view(std::unique_ptr<WebViewHost> view) { view_ = std::move(view); }

  const std::string& label() const override { return label_; }
  void show() override;
  void hide() override;
  void close() override;
  void focus() override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_visible() const override;

  void set_size(LogicalSize size) override;
  void set_min_size(LogicalSize size) override;
  void set_position(double x, double y, bool physical) override;
  void center() override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  PhysicalPosition outer_position() const override;
  double scale_factor() const override;
  std::optional<MonitorInfo> current_monitor() const override;

  void set_title(const std::string& title) override;
  void set_always_on_top(bool on) override;
  bool is_always_on_top() const override;
  void set_skip_taskbar(bool skip) override;
  void set_shadow(bool on) override;
  void set_resizable(bool resizable) override;
  void set_background_color(Rgba color) override;
  void set_ignore_cursor_events(bool ignore) override;

  bool exclude_from_capture() override;
  bool make_tool_window() override;

  void start_move_drag() override;
  void start_resize_drag(Edge edge) override;

  void deliver_event(std::string_view name, std::string_view payload_json) override;
  const std::string& bridge_token() const override { return token_; }
  std::optional<std::string> take_restart_reason() override;

  // The window procedure's work; answers nothing when the default handling applies.
  std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  int to_physical(double logical) const;
  void apply_frame_style();

  WinPlatform& platform_;
  std::string label_;
  std::string token_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<WebViewHost> view_;
  bool decorated_ = false;
  bool resizable_ = true;
  bool focus_on_show_ = true;
  bool ignore_cursor_ = false;
  bool skip_taskbar_ = false;
  Rgba background_{255, 255, 255, 255};
  LogicalSize min_{};
  PhysicalSize last_size_{};
};

}  // namespace movra::platform::win
