#pragma once
// Win32 + WebView2 backend. One WebView2 environment (one browser process, shared storage)
// for every window, each window with a controller of its own. The concerns live in their
// own files: win_window.cpp (a window), win_platform.cpp (windows, the loop, the shell),
// webview_host.cpp (a window's page and its rules), webview_runtime.cpp (finding the
// runtime, or telling the user it is missing).
#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/windows/com.h"
#include "platform/windows/webview2.h"
#include "platform/windows/win_window.h"

namespace movra::platform::win {

class WinPlatform final : public Platform {
 public:
  // `environment` may be null: windows then hold no page (tests of the windows alone).
  WinPlatform(Config config, Callbacks callbacks, wv2::ICoreWebView2Environment* environment);
  ~WinPlatform() override;
  WinPlatform(const WinPlatform&) = delete;
  WinPlatform& operator=(const WinPlatform&) = delete;

  Result<Window*> create_window(const WindowOptions& options) override;
  Window* find_window(std::string_view label) override;
  std::optional<Rect> displays() const override;
  std::vector<Window*> windows() override;
  int run() override;
  void quit(int exit_code) override;
  void post(std::function<void()> work) override;
  Result<Unit> open_url(const std::string& url) override;
  Result<Unit> spawn_detached(const std::vector<std::string>& argv) override;
  Result<Unit> relaunch(const std::vector<std::string>& args) override;
  std::string app_url(std::string_view path) const override { return origin() + std::string(path); }
  CaptureCloak hide_for_capture() override;
  void restore_after_capture(const CaptureCloak& cloak) override;

  std::string origin() const;
  // Runs what post() queued; the loop's wake-up message calls it.
  void run_posted();
  // The window is being destroyed.
  void window_destroyed(WinWindow& window);
  void resized(WinWindow& window, PhysicalSize size);

 private:
  PageSite page_site(WinWindow& window, const std::string& token);

  Config config_;
  Callbacks callbacks_;
  ComPtr<wv2::ICoreWebView2Environment> environment_;
  std::map<std::string, std::unique_ptr<WinWindow>, std::less<>> windows_;
  HWND message_window_ = nullptr;
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  int exit_code_ = 0;
  bool running_ = false;
};

// The window classes, registered once per process.
const wchar_t* window_class();

// Finds WebView2Loader.dll and creates the shared environment (pumping messages until it
// exists). Fails with what the user has to install when the runtime is missing.
Result<ComPtr<wv2::ICoreWebView2Environment>> create_environment(const Config& config);

// The text shown when WebView2 cannot be had: what to install and where.
std::string runtime_missing_text(std::string_view detail);

}  // namespace movra::platform::win
