#include "platform/windows/webview_host.h"

#include <shlwapi.h>

#include <nlohmann/json.hpp>

#include "app/log.h"

namespace movra::platform::win {

std::optional<double> call_id(std::string_view message) {
  auto parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  auto id = parsed.find("id");
  if (id == parsed.end() || !id->is_number()) return std::nullopt;
  return id->get<double>();
}

std::string reply_message(double id, const Result<nlohmann::json>& result) {
  nlohmann::json out = nlohmann::json::object();
  out["id"] = id;
  out["ok"] = result.ok();
  if (result) {
    out["value"] = *result;
  } else {
    out["error"] = result.error();
  }
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string event_message(std::string_view name, std::string_view payload_json) {
  nlohmann::json out = nlohmann::json::object();
  out["event"] = std::string(name);
  out["payload"] = std::string(payload_json);
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string origin_path(std::string_view uri, std::string_view origin) {
  if (!is_page_of(uri, origin)) return {};
  std::string_view path = uri.substr(origin.size());
  return std::string(path.substr(0, path.find_first_of("?#")));
}

WebViewHost::WebViewHost(PageSite site) : site_(std::move(site)) {}

WebViewHost::~WebViewHost() { close(); }

HRESULT WebViewHost::attach(wv2::ICoreWebView2Environment* environment, HWND parent, std::string url, RECT bounds) {
  environment_ = ComPtr<wv2::ICoreWebView2Environment>::retain(environment);
  pending_url_ = std::move(url);
  bounds_ = bounds;
  std::weak_ptr<bool> alive = alive_;
  auto done = callback<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      wv2::IID_ControllerCompleted, [this, alive](HRESULT result, wv2::ICoreWebView2Controller* controller) {
        return alive.expired() ? S_OK : on_controller(result, controller);
      });
  return environment_->CreateCoreWebView2Controller(parent, done.get());
}

HRESULT WebViewHost::on_controller(HRESULT result, wv2::ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) {
    log::host()->error("the web view could not be created (HRESULT {:#010x})", static_cast<unsigned>(result));
    if (site_.on_ready) site_.on_ready(false);
    return S_OK;
  }
  controller_ = ComPtr<wv2::ICoreWebView2Controller>::retain(controller);
  if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) {
    log::host()->error("the web view has no page");
    if (site_.on_ready) site_.on_ready(false);
    return S_OK;
  }
  controller_->put_Bounds(bounds_);
  controller_->put_IsVisible(visible_ ? TRUE : FALSE);
  if (background_) set_background(*background_);

  ComPtr<wv2::ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreDevToolsEnabled(site_.dev_tools ? TRUE : FALSE);
    settings->put_AreDefaultContextMenusEnabled(site_.dev_tools ? TRUE : FALSE);
  }
  connect_events();

  // The page is loaded once the bridge is in place, so its first document has it.
  std::weak_ptr<bool> alive = alive_;
  auto added = callback<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      wv2::IID_AddScriptCompleted, [this, alive](HRESULT added_result, LPCWSTR /*id*/) {
        if (alive.expired() || !webview_) return S_OK;
        if (FAILED(added_result))
          log::host()->error("the bridge script was not added (HRESULT {:#010x})", static_cast<unsigned>(added_result));
        webview_->Navigate(widen(pending_url_).c_str());
        if (site_.on_ready) site_.on_ready(true);
        return S_OK;
      });
  const HRESULT hr = webview_->AddScriptToExecuteOnDocumentCreated(widen(site_.script).c_str(), added.get());
  if (FAILED(hr)) {
    log::host()->error("the bridge script was refused (HRESULT {:#010x})", static_cast<unsigned>(hr));
    webview_->Navigate(widen(pending_url_).c_str());
    if (site_.on_ready) site_.on_ready(true);
  }
  return S_OK;
}

void WebViewHost::connect_events() {
  std::weak_ptr<bool> alive = alive_;
  // Each handler is dropped with the web view; the token is not needed to remove it.
  wv2::Token token{};
  auto guard = [alive](auto f) {
    return [alive, f](auto* /*sender*/, auto* args) { return alive.expired() ? S_OK : f(args); };
  };
  auto navigation = callback<wv2::ICoreWebView2NavigationStartingEventHandler>(
      wv2::IID_NavigationStartingHandler,
      guard([this](wv2::ICoreWebView2NavigationStartingEventArgs* a) { return on_navigation_starting(a); }));
  webview_->add_NavigationStarting(navigation.get(), &token);
  webview_->add_FrameNavigationStarting(navigation.get(), &token);
  webview_->add_NewWindowRequested(
      callback<wv2::ICoreWebView2NewWindowRequestedEventHandler>(
          wv2::IID_NewWindowRequestedHandler,
          guard([this](wv2::ICoreWebView2NewWindowRequestedEventArgs* a) { return on_new_window(a); }))
          .get(),
      &token);
  webview_->add_WebMessageReceived(
      callback<wv2::ICoreWebView2WebMessageReceivedEventHandler>(
          wv2::IID_WebMessageReceivedHandler,
          guard([this](wv2::ICoreWebView2WebMessageReceivedEventArgs* a) { return on_web_message(a); }))
          .get(),
      &token);
  webview_->add_PermissionRequested(
      callback<wv2::ICoreWebView2PermissionRequestedEventHandler>(
          wv2::IID_PermissionRequestedHandler,
          guard([this](wv2::ICoreWebView2PermissionRequestedEventArgs* a) { return on_permission(a); }))
          .get(),
      &token);
  webview_->add_ProcessFailed(
      callback<wv2::ICoreWebView2ProcessFailedEventHandler>(
          wv2::IID_ProcessFailedHandler,
          guard([this](wv2::ICoreWebView2ProcessFailedEventArgs* a) { return on_process_failed(a); }))
          .get(),
      &token);
  // Another page committed: what the last one started ends with it.
  webview_->add_ContentLoading(
      callback<wv2::ICoreWebView2ContentLoadingEventHandler>(wv2::IID_ContentLoadingHandler,
                                                             guard([this](wv2::ICoreWebView2ContentLoadingEventArgs*) {
                                                               ++page_;
                                                               if (site_.on_page_left) site_.on_page_left();
                                                               return S_OK;
                                                             }))
          .get(),
      &token);
  if (site_.serve_origin) {
    webview_->AddWebResourceRequestedFilter(widen(site_.origin + "/*").c_str(), wv2::kResourceContextAll);
    webview_->add_WebResourceRequested(
        callback<wv2::ICoreWebView2WebResourceRequestedEventHandler>(
            wv2::IID_WebResourceRequestedHandler,
            guard([this](wv2::ICoreWebView2WebResourceRequestedEventArgs* a) { return on_resource(a); }))
            .get(),
        &token);
  }
}

HRESULT WebViewHost::on_navigation_starting(wv2::ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri_text = nullptr;
  BOOL user = FALSE;
  args->get_Uri(&uri_text);
  args->get_IsUserInitiated(&user);
  const std::string uri = take(uri_text);
  const NavigationVerdict verdict = decide_navigation({uri, false, user != FALSE}, site_.origin);
  // A blob the page made is left to the runtime, which saves it as a download.
  if (verdict == NavigationVerdict::Allow || verdict == NavigationVerdict::Download) return S_OK;
  args->put_Cancel(TRUE);
  if (verdict == NavigationVerdict::OpenInBrowser && site_.open_outside) site_.open_outside(uri);
  return S_OK;
}

HRESULT WebViewHost::on_new_window(wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR uri_text = nullptr;
  args->get_Uri(&uri_text);
  const std::string uri = take(uri_text);
  // Handled without a new window: the page's window.open() gets null.
  args->put_Handled(TRUE);
  if (decide_navigation({uri, true, false}, site_.origin) == NavigationVerdict::OpenInBrowser && site_.open_outside)
    site_.open_outside(uri);
  return S_OK;
}

HRESULT WebViewHost::on_web_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source_text = nullptr;
  args->get_Source(&source_text);
  const std::string source = take(source_text);
  // Only the top frame reaches this event; its page must be the application's.
  if (!is_page_of(source, site_.origin)) {
    log::host()->warn("ignored a message from a page outside the application ({})", log::redact_url(source));
    return S_OK;
  }
  LPWSTR text = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return S_OK;  // not a bridge message
  const std::string message = take(text);
  const auto id = call_id(message);
  if (!id || !site_.on_message) return S_OK;
  std::weak_ptr<bool> alive = alive_;
  const std::uint64_t page = page_;
  site_.on_message(source, message, [this, alive, page, id = *id](Result<nlohmann::json> result) {
    // The page that asked is gone (the window closed, or another page took its place).
    if (alive.expired() || page != page_) return;
    post_json(reply_message(id, result));
  });
  return S_OK;
}

HRESULT WebViewHost::on_resource(wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<wv2::ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR uri_text = nullptr;
  request->get_Uri(&uri_text);
  const std::string uri = take(uri_text);
  if (!is_page_of(uri, site_.origin) || !site_.serve) return S_OK;
  const SchemeAnswer answer = scheme_answer(site_.serve(origin_path(uri, site_.origin)));
  std::string headers;
  for (const auto& [name, value] : answer.headers) headers += name + ": " + value + "\r\n";
  ComPtr<IStream> body;
  *body.put() =
      SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size()));
  ComPtr<wv2::ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(body.get(), answer.status, widen(answer.reason).c_str(),
                                                        widen(headers).c_str(), response.put())))
    args->put_Response(response.get());
  return S_OK;
}

HRESULT WebViewHost::on_permission(wv2::ICoreWebView2PermissionRequestedEventArgs* args) {
  LPWSTR uri_text = nullptr;
  wv2::PermissionKind kind = wv2::kPermissionUnknown;
  args->get_Uri(&uri_text);
  args->get_PermissionKind(&kind);
  const std::string uri = take(uri_text);
  // The microphone is for the application's own pages only; nothing else is granted.
  const bool app = uri == site_.origin || is_page_of(uri, site_.origin);
  args->put_State(kind == wv2::kPermissionMicrophone && app ? wv2::kPermissionAllow : wv2::kPermissionDeny);
  return S_OK;
}

HRESULT WebViewHost::on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args) {
  wv2::ProcessFailedKind kind = wv2::kBrowserProcessExited;
  args->get_ProcessFailedKind(&kind);
  if (kind != wv2::kRenderProcessExited && kind != wv2::kBrowserProcessExited) {
    log::host()->warn("a web process of the window failed (kind {}); the page stays", static_cast<int>(kind));
    return S_OK;
  }
  if (site_.on_page_left) site_.on_page_left();
  if (kind == wv2::kBrowserProcessExited) {
    // The whole runtime is gone with this view: nothing here can be reloaded.
    log::host()->error("the WebView2 browser process ended; the window's page is gone");
    return S_OK;
  }
  wv2::ProcessFailedReason reason = wv2::kReasonUnexpected;
  if (auto args2 = ComPtr<wv2::ICoreWebView2ProcessFailedEventArgs>::retain(args)
                       .query<wv2::ICoreWebView2ProcessFailedEventArgs2>(wv2::IID_ProcessFailedArgs2))
    args2->get_Reason(&reason);
  const bool memory = reason == wv2::kReasonOutOfMemory;
  const char* why = memory ? "went over its memory limit" : "crashed";
  restart_reason_ = memory ? "memory" : "crashed";
  if (!reload_budget_.allow(std::chrono::steady_clock::now())) {
    log::host()->error("the web process {} again; the page keeps ending it and is not reloaded", why);
    return S_OK;
  }
  log::host()->error("the web process {}; reloading the page", why);
  reload();
  return S_OK;
}

void WebViewHost::post_json(const std::string& json) {
  // Events and replies carry tokens and audio: only an application page gets them.
  if (webview_ && is_app_page()) webview_->PostWebMessageAsJson(widen(json).c_str());
}

void WebViewHost::deliver_event(std::string_view name, std::string_view payload_json) {
  post_json(event_message(name, payload_json));
}

std::string WebViewHost::source() const {
  LPWSTR uri = nullptr;
  if (!webview_ || FAILED(webview_->get_Source(&uri))) return {};
  return take(uri);
}

void WebViewHost::set_bounds(RECT bounds) {
  bounds_ = bounds;
  if (controller_) controller_->put_Bounds(bounds);
}

void WebViewHost::set_visible(bool visible) {
  visible_ = visible;
  if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void WebViewHost::set_background(Rgba color) {
  background_ = color;
  if (!controller_) return;
  // The runtime takes only opaque or fully transparent backgrounds.
  if (auto controller2 = controller_.query<wv2::ICoreWebView2Controller2>(wv2::IID_Controller2))
    controller2->put_DefaultBackgroundColor(
        wv2::Color{static_cast<BYTE>(color.a == 0 ? 0 : 255), color.r, color.g, color.b});
}

void WebViewHost::focus() {
  if (controller_) controller_->MoveFocus(0);  // COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
}

void WebViewHost::reload() {
  if (webview_) webview_->Reload();
}

void WebViewHost::close() {
  alive_ = std::make_shared<bool>(true);  // earlier callbacks now find theirs expired
  webview_.reset();
  if (controller_) controller_->Close();
  controller_.reset();
  environment_.reset();
}

}  // namespace movra::platform::win
