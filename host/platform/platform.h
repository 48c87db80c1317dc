#pragma once
// The one seam between the host and the operating system. Everything above it (commands,
// events, start-up) is written once; each OS supplies a backend (linux/: GTK3 +
// WebKitGTK, windows/: Win32 + WebView2). All methods are called on the event-loop thread
// except Platform::post, which any thread may call.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/executor.h"
#include "platform/types.h"

namespace movra::platform {

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void close() = 0;
  virtual void focus() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_visible() const = 0;

  virtual void set_size(LogicalSize size) = 0;  // may go below the minimum size
  virtual void set_min_size(LogicalSize size) = 0;
  virtual void set_position(double x, double y, bool physical) = 0;
  virtual void center() = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  // The size set_size last asked for while the window system has not applied it yet
  // (logical pixels), so a move right after a resize places the window at its coming size.
  // Nothing when no resize is on its way, or where resizes apply at once.
  virtual std::optional<LogicalSize> pending_size() const { return std::nullopt; }
  virtual PhysicalPosition outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::optional<MonitorInfo> current_monitor() const = 0;

  virtual void set_title(const std::string& title) = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual bool is_always_on_top() const = 0;
  virtual void set_skip_taskbar(bool skip) = 0;
  virtual void set_shadow(bool on) = 0;
  virtual void set_resizable(bool resizable) = 0;
  virtual void set_background_color(Rgba color) = 0;
  virtual void set_ignore_cursor_events(bool ignore) = 0;

  // Keeps the window out of screen captures and shares. False when the system could not
  // exclude it (Windows then blacks it out instead; X11 has no way at all).
  virtual bool exclude_from_capture() = 0;
  // No taskbar button, no Alt+Tab/pager entry. Answers whether the window changed, so the
  // frame is refreshed only when something did.
  virtual bool make_tool_window() = 0;

  virtual void start_move_drag() = 0;
  virtual void start_resize_drag(Edge edge) = 0;

  // Hands an event to this window's page: window.__MOVRA__._deliver(name, payload_json).
  // Only a page of the application origin receives it.
  virtual void deliver_event(std::string_view name, std::string_view payload_json) = 0;

  // The secret the bridge script of this window's top frame sends with every call. Frames
  // and pages that were not given the script cannot know it.
  virtual const std::string& bridge_token() const = 0;

  // Why the window's page was reloaded after its web process ended ("crashed", "memory"),
  // once: the reloaded page asks so it can tell the user. Empty when nothing happened.
  virtual std::optional<std::string> take_restart_reason() { return std::nullopt; }
};

// What the private origin answers for one path.
struct Resource {
  std::string body;
  std::string content_type;
  std::string content_security_policy;  // sent with the response when not empty
};

struct Config {
  std::string app_name;  // also the WebDriver browserName in automation mode
  std::string version;
  std::filesystem::path data_dir;  // web storage, cookies
  std::string app_scheme;          // private origin: <scheme>://localhost
  std::string dev_origin;          // non-empty: load pages from this origin instead of the asset table
  bool automation = false;         // allow WebKitWebDriver to drive the windows
  bool mock_media = false;         // fake capture devices (no audio server in CI)
  // Injected at document start into the top frame of application pages; "__MOVRA_LABEL__",
  // "__MOVRA_TOKEN__" and "__MOVRA_ORIGIN__" are replaced per window.
  std::string bridge_script;
  // The window WebDriver drives first, and the page of the windows it asks for.
  std::string main_label;
  std::string start_page;
};

struct Callbacks {
  // A page called the host. page_url says which page it was, so the host can refuse
  // pages that are not its own.
  std::function<void(Window& window, std::string_view page_url, std::string_view message, Reply reply)> on_message;
  // Answers requests to the private origin.
  std::function<Result<Resource>(std::string_view path)> serve;
  std::function<void(const std::string& label)> on_window_closed;
  // The window's page went away (another page committed, a reload, its web process ended):
  // what the page started (capture, shortcut grabs) ends with it.
  std::function<void(const std::string& label)> on_page_left;
};

class Platform : public Executor {
 public:
  ~Platform() override = default;

  virtual Result<Window*> create_window(const WindowOptions& options) = 0;
  virtual Window* find_window(std::string_view label) = 0;
  // The rectangle around every monitor, logical pixels; nothing when unknown.
  virtual std::optional<Rect> displays() const { return std::nullopt; }
  virtual std::vector<Window*> windows() = 0;

  // Runs the event loop until the last window closes or quit() is called; answers the exit code.
  virtual int run() = 0;
  virtual void quit(int exit_code) = 0;

  // Runs work on the event-loop thread; safe from any thread.
  void post(std::function<void()> work) override = 0;

  // Opens an http(s), mailto or tel URL with the user's default handler. Waits up to a few
  // seconds for the handler to fail, so it belongs off the event loop.
  virtual Result<Unit> open_url(const std::string& url) = 0;

  // Starts a program with argv (no shell) without waiting for it.
  virtual Result<Unit> spawn_detached(const std::vector<std::string>& argv) = 0;

  // Starts a new copy of this program with the given arguments (argv[0] excluded).
  virtual Result<Unit> relaunch(const std::vector<std::string>& args) = 0;

  // The full URL a window loads for an application path such as "/desktop?overlay=overlay".
  virtual std::string app_url(std::string_view path) const = 0;

  // Hides the application's visible windows for a screen grab and answers what the grab
  // needs to know (see CaptureCloak). restore_after_capture puts them back.
  virtual CaptureCloak hide_for_capture() = 0;
  virtual void restore_after_capture(const CaptureCloak& cloak) = 0;
};

// The backend for this OS. Fails when there is no display to open windows on.
Result<std::unique_ptr<Platform>> create_platform(const Config& config, Callbacks callbacks);

}  // namespace movra::platform
