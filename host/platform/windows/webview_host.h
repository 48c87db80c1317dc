#pragma once
// One window's WebView2: its controller and page, the private origin answered from the
// asset table, the bridge over postMessage, and the rules pages live by (where they may go,
// what they may use, what happens when their process ends). Knows nothing of the window
// around it beyond its handle, so it is tested against a stand-in runtime.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/page_rules.h"
#include "platform/platform.h"
#include "platform/windows/com.h"
#include "platform/windows/webview2.h"

namespace movra::platform::win {

// What a page's view needs from the window and platform it lives in.
struct PageSite {
  std::string origin;        // the application origin, "movra-app://localhost"
  bool serve_origin = true;  // answer the origin from `serve` (not when a dev server does)
  std::string script;        // the bridge, placeholders already filled
  bool dev_tools = false;
  // A call from the top frame (page_url: the page that sent it).
  std::function<void(std::string_view page_url, std::string_view message, Reply reply)> on_message;
  std::function<Result<Resource>(std::string_view path)> serve;
  std::function<void()> on_page_left;
  std::function<void(const std::string& url)> open_outside;  // an http(s) address for the user's browser
  std::function<void(bool ready)> on_ready;                  // the controller exists (or never will)
};

class WebViewHost {
 public:
  explicit WebViewHost(PageSite site);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Creates the controller inside `parent`, then loads `url` (a full address).
  HRESULT attach(wv2::ICoreWebView2Environment* environment, HWND parent, std::string url, RECT bounds);

  void set_bounds(RECT bounds);
  void set_visible(bool visible);
  void set_background(Rgba color);
  void focus();
  void reload();
  void close();

  // window.__MOVRA__._deliver(name, payload) in the page, when it is an application page.
  void deliver_event(std::string_view name, std::string_view payload_json);
  std::string source() const;
  bool is_app_page() const { return is_page_of(source(), site_.origin); }
  std::optional<std::string> take_restart_reason() { return std::exchange(restart_reason_, std::nullopt); }

  wv2::ICoreWebView2* webview() const { return webview_.get(); }

 private:
  HRESULT on_controller(HRESULT result, wv2::ICoreWebView2Controller* controller);
  void connect_events();
  HRESULT on_navigation_starting(wv2::ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_new_window(wv2::ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_web_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_resource(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_permission(wv2::ICoreWebView2PermissionRequestedEventArgs* args);
  HRESULT on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args);
  void post_json(const std::string& json);

  PageSite site_;
  ComPtr<wv2::ICoreWebView2Environment> environment_;
  ComPtr<wv2::ICoreWebView2Controller> controller_;
  ComPtr<wv2::ICoreWebView2> webview_;
  std::string pending_url_;
  RECT bounds_{};
  bool visible_ = true;
  std::optional<Rgba> background_;
  // Bumped whenever another page commits: a reply meant for the page before goes nowhere.
  std::uint64_t page_ = 0;
  std::optional<std::string> restart_reason_;
  ReloadBudget reload_budget_;
  // Replies may come back after the window is gone; they check this first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The bridge messages of the Windows page script (bridge.js): a call is
// {"id": n, "cmd": …, "args": …, "token": …}; its answer {"id": n, "ok": true, "value": v} or
// {"id": n, "ok": false, "error": text}; an event {"event": name, "payload": json-text}.
std::optional<double> call_id(std::string_view message);
std::string reply_message(double id, const Result<nlohmann::json>& result);
std::string event_message(std::string_view name, std::string_view payload_json);

// The path part of an address of the origin ("/a/b.js" of "movra-app://localhost/a/b.js?x").
std::string origin_path(std::string_view uri, std::string_view origin);

}  // namespace movra::platform::win
