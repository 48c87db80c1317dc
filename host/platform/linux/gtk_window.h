#pragma once
// One application window: a GtkWindow holding one WebKitWebView.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/page_rules.h"
#include "platform/platform.h"

namespace movra::platform {

class GtkPlatform;

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkPlatform& platform, std::string label, GtkWidget* window, WebKitWebView* view, std::string token);

  const std::string& label() const override { return label_; }
  GtkPlatform& platform() const { return platform_; }
  GtkWindow* gtk() const { return window_; }
  WebKitWebView* view() const { return view_; }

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
  PhysicalSize inner_size() const override { return outer_size(); }  // frameless: no border
  PhysicalSize outer_size() const override;
  std::optional<LogicalSize> pending_size() const override { return wanted_; }
  PhysicalPosition outer_position() const override;
  double scale_factor() const override { return scale(); }
  std::optional<MonitorInfo> current_monitor() const override;

  void set_title(const std::string& title) override;
  void set_always_on_top(bool on) override;
  bool is_always_on_top() const override { return always_on_top_; }
  void set_skip_taskbar(bool skip) override;
  void set_shadow(bool /*on*/) override {}  // frameless GTK windows draw no shadow of their own
  void set_resizable(bool resizable) override;
  void set_background_color(Rgba color) override;
  void set_ignore_cursor_events(bool ignore) override;

  // X11 has no notion of a window hidden from captures: any client can read the screen.
  bool exclude_from_capture() override { return false; }
  bool make_tool_window() override;

  void start_move_drag() override;
  void start_resize_drag(Edge edge) override;

  void deliver_event(std::string_view name, std::string_view payload_json) override;
  const std::string& bridge_token() const override { return token_; }

  std::optional<std::string> take_restart_reason() override { return std::exchange(restart_reason_, std::nullopt); }
  // Records that the web process ended for `reason`; answers whether the page may be
  // reloaded: not when it keeps ending (the page itself may be what brings it down).
  bool note_web_process_end(std::string reason, std::chrono::steady_clock::time_point now);

  void init_size(LogicalSize size, std::optional<LogicalSize> min, bool resizable);
  void apply_input_shape();
  // The window manager answered a configure request with this size (logical pixels).
  void configured(int width, int height);

  // Last physical size reported to the page, so only real changes raise "resized".
  PhysicalSize last_size{};

 private:
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
  void apply_size_hints();
  bool primary_button_down(int* root_x, int* root_y) const;
  static gboolean request_wanted_size(gpointer widget);

  GtkPlatform& platform_;
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::string token_;
  LogicalSize min_{};
  LogicalSize size_{};
  // The size last asked for by set_size until the window has it, and how many more times it
  // may be asked for again (a window manager that refuses a size must not loop us).
  std::optional<LogicalSize> wanted_;
  int rerequests_ = 0;
  bool resizable_ = true;
  bool always_on_top_ = false;
  bool ignore_cursor_ = false;
  bool tool_window_ = false;
  std::optional<std::string> restart_reason_;
  ReloadBudget reload_budget_;
};

}  // namespace movra::platform
