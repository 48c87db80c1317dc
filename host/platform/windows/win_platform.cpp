#include "platform/windows/win_platform.h"

#include <bcrypt.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/log.h"
#include "platform/command_line.h"
#include "platform/page_rules.h"

namespace movra::platform::win {
namespace {

constexpr UINT kWake = WM_APP + 1;
constexpr const wchar_t* kWindowClass = L"MovraWindow";
constexpr const wchar_t* kMessageClass = L"MovraMessages";

// 128 bits from the system's generator, as hex.
std::string random_token() {
  unsigned char bytes[16] = {};
  if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) std::abort();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (auto* window = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
    if (auto handled = window->handle(message, wparam, lparam)) return *handled;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK message_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kWake) {
    if (auto* platform = reinterpret_cast<WinPlatform*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) platform->run_posted();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_classes() {
  static const bool registered = [] {
    WNDCLASSEXW window{};
    window.cbSize = sizeof window;
    window.lpfnWndProc = &window_proc;
    window.hInstance = GetModuleHandleW(nullptr);
    window.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    window.lpszClassName = kWindowClass;
    RegisterClassExW(&window);
    WNDCLASSEXW messages{};
    messages.cbSize = sizeof messages;
    messages.lpfnWndProc = &message_proc;
    messages.hInstance = GetModuleHandleW(nullptr);
    messages.lpszClassName = kMessageClass;
    RegisterClassExW(&messages);
    return true;
  }();
  (void)registered;
}

// The program's path, read at start-up: once an update has replaced the file, a restart
// must start the installed one.
std::string started_from() {
  static const std::string path = [] {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
      buffer.resize(buffer.size() * 2);
    }
  }();
  return path;
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC /*dc*/, LPRECT area, LPARAM data) {
  auto* all = reinterpret_cast<std::optional<Rect>*>(data);
  UINT dpi_x = 96;
  UINT dpi_y = 96;
  GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
  const double scale = dpi_x == 0 ? 1.0 : dpi_x / 96.0;
  const Rect r{static_cast<std::int32_t>(std::lround(area->left / scale)),
               static_cast<std::int32_t>(std::lround(area->top / scale)),
               static_cast<std::int32_t>(std::lround((area->right - area->left) / scale)),
               static_cast<std::int32_t>(std::lround((area->bottom - area->top) / scale))};
  if (!*all) {
    *all = r;
  } else {
    const std::int32_t left = std::min((*all)->x, r.x);
    const std::int32_t top = std::min((*all)->y, r.y);
    const std::int32_t right = std::max((*all)->x + (*all)->width, r.x + r.width);
    const std::int32_t bottom = std::max((*all)->y + (*all)->height, r.y + r.height);
    *all = Rect{left, top, right - left, bottom - top};
  }
  return TRUE;
}

}  // namespace

const wchar_t* window_class() {
  register_classes();
  return kWindowClass;
}

WinPlatform::WinPlatform(Config config, Callbacks callbacks, wv2::ICoreWebView2Environment* environment)
    : config_(std::move(config)),
      callbacks_(std::move(callbacks)),
      environment_(ComPtr<wv2::ICoreWebView2Environment>::retain(environment)) {
  register_classes();
  message_window_ =
      CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(message_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WinPlatform::~WinPlatform() {
  windows_.clear();
  if (message_window_ != nullptr) {
    SetWindowLongPtrW(message_window_, GWLP_USERDATA, 0);
    DestroyWindow(message_window_);
  }
  environment_.reset();
}

std::string WinPlatform::origin() const {
  return config_.dev_origin.empty() ? config_.app_scheme + "://localhost" : config_.dev_origin;
}

PageSite WinPlatform::page_site(WinWindow& window, const std::string& token) {
  // The bridge goes into application pages only (the script checks the origin itself).
  std::string script = window_script(config_.bridge_script, window.label(), token, origin());
  const std::string label = window.label();
  PageSite site;
  site.origin = origin();
  site.serve_origin = config_.dev_origin.empty();
  site.script = std::move(script);
  site.dev_tools = !config_.dev_origin.empty();
  site.on_message = [this, label](std::string_view page_url, std::string_view message, Reply reply) {
    Window* w = find_window(label);
    if (w == nullptr || !callbacks_.on_message) return;
    callbacks_.on_message(*w, page_url, message, std::move(reply));
  };
  site.serve = [this](std::string_view path) -> Result<Resource> {
    if (!callbacks_.serve) return fail("nothing is served");
    return callbacks_.serve(path);
  };
  site.on_page_left = [this, label] {
    if (callbacks_.on_page_left) callbacks_.on_page_left(label);
  };
  // The shell may take a moment; the page's event handler must not wait for it.
  site.open_outside = [this](const std::string& url) {
    std::thread([this, url] {
      if (auto opened = open_url(url); !opened) log::host()->warn("could not open a link: {}", opened.error());
    }).detach();
  };
  return site;
}

Result<Window*> WinPlatform::create_window(const WindowOptions& o) {
  if (o.label.empty()) return fail("window label must not be empty");
  if (windows_.count(o.label) != 0) return fail("a window with label `" + o.label + "` already exists");
  if (o.url.empty() || o.url.front() != '/') return fail("window url must be an application path: " + o.url);

  std::string token = random_token();
  auto window = std::make_unique<WinWindow>(*this, o, token);
  if (!window->create(o))
    return fail("could not create the window `" + o.label + "` (error " + std::to_string(GetLastError()) + ")");
  WinWindow* w = window.get();
  windows_.emplace(o.label, std::move(window));
  if (environment_) {
    auto view = std::make_unique<WebViewHost>(page_site(*w, token));
    RECT client{};
    GetClientRect(w->hwnd(), &client);
    view->set_background(o.background);
    const HRESULT hr = view->attach(environment_.get(), w->hwnd(), app_url(o.url), client);
    if (FAILED(hr))
      log::host()->error("the web view of `{}` was refused (HRESULT {:#010x})", o.label, static_cast<unsigned>(hr));
    w->set_view(std::move(view));
  }
  w->set_background_color(o.background);
  if (o.visible) {
    w->show();
    if (o.focus) w->focus();
  }
  return static_cast<Window*>(w);
}

Window* WinPlatform::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<Rect> WinPlatform::displays() const {
  std::optional<Rect> all;
  EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&all));
  return all;
}

std::vector<Window*> WinPlatform::windows() {
  std::vector<Window*> out;
  out.reserve(windows_.size());
  for (auto& [label, w] : windows_) out.push_back(w.get());
  return out;
}

int WinPlatform::run() {
  if (windows_.empty()) return exit_code_;
  running_ = true;
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  running_ = false;
  return exit_code_;
}

void WinPlatform::quit(int exit_code) {
  exit_code_ = exit_code;
  if (running_) PostQuitMessage(exit_code);
}

void WinPlatform::post(std::function<void()> work) {
  bool wake = false;
  {
    std::lock_guard lock(posted_mutex_);
    wake = posted_.empty();
    posted_.push_back(std::move(work));
  }
  // One wake-up message covers everything queued before it runs.
  if (wake) PostMessageW(message_window_, kWake, 0, 0);
}

void WinPlatform::run_posted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(posted_mutex_);
    batch.swap(posted_);
  }
  for (auto& work : batch) work();
}

void WinPlatform::window_destroyed(WinWindow& window) {
  const std::string label = window.label();
  windows_.erase(label);
  if (callbacks_.on_window_closed) callbacks_.on_window_closed(label);
  // The process lives as long as it has a window.
  if (windows_.empty()) quit(exit_code_);
}

void WinPlatform::resized(WinWindow& window, PhysicalSize size) {
  window.deliver_event("movra://resized", nlohmann::json{{"width", size.width}, {"height", size.height}}.dump());
}

Result<Unit> WinPlatform::open_url(const std::string& url) {
  // The shell would as readily start a program or open a file: only addresses go to it.
  if (!is_external_url(url))
    return fail("refusing to open " + log::redact_url(url) + ": only http, https, mailto and tel");
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  if (result <= 32) return fail("no application could open the address (shell error " + std::to_string(result) + ")");
  return Unit{};
}

Result<Unit> WinPlatform::spawn_detached(const std::vector<std::string>& argv) {
  auto line = command_line(argv);
  if (!line) return fail(line.error());
  std::wstring wide = widen(*line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                     &startup, &process) == FALSE)
    return fail(argv.front() + ": could not start it (error " + std::to_string(GetLastError()) + ")");
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return Unit{};
}

Result<Unit> WinPlatform::relaunch(const std::vector<std::string>& args) {
  std::vector<std::string> argv{started_from()};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_detached(argv);
}

// The windows are hidden for the grab and come back where they were, without taking focus
// unless they had it.
CaptureCloak WinPlatform::hide_for_capture() {
  CaptureCloak cloak;
  const HWND foreground = GetForegroundWindow();
  for (auto& [label, w] : windows_) {
    if (!w->is_visible()) continue;
    const auto at = w->outer_position();
    cloak.windows.push_back({label, at.x, at.y, w->hwnd() == foreground});
    cloak.native_ids.push_back(reinterpret_cast<std::uintptr_t>(w->hwnd()));
    w->hide();
  }
  return cloak;
}

void WinPlatform::restore_after_capture(const CaptureCloak& cloak) {
  for (const auto& hidden : cloak.windows) {
    auto it = windows_.find(hidden.label);
    if (it == windows_.end()) continue;
    HWND hwnd = it->second->hwnd();
    SetWindowPos(hwnd, nullptr, hidden.x, hidden.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, hidden.focused ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (hidden.focused) SetForegroundWindow(hwnd);
  }
}

Result<std::unique_ptr<Platform>> create_win32_platform(const Config& config, Callbacks callbacks) {
  // Sizes are the monitor's own pixels, on every monitor.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // WebView2 lives in a single-threaded apartment on the loop's thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return fail("COM could not be started");
  register_classes();
  auto environment = create_environment(config);
  if (!environment) return fail(environment.error());
  return std::unique_ptr<Platform>(std::make_unique<WinPlatform>(config, std::move(callbacks), environment->get()));
}

}  // namespace movra::platform::win

namespace movra::platform {
// The seam's entry point for this OS.
Result<std::unique_ptr<Platform>> create_platform(const Config& config, Callbacks callbacks) {
  return win::create_win32_platform(config, std::move(callbacks));
}
}  // namespace movra::platform
