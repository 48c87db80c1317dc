#pragma once
// A stand-in WebView2 runtime: the declared interfaces implemented just far enough to
// record what the host asks of them and to raise the events a real runtime would.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/windows/com.h"
#include "platform/windows/webview2.h"

namespace movra::platform::fake {

using namespace movra::platform::wv2;  // NOLINT(google-build-using-namespace): the ABI's names
using win::co_copy;
using win::ComPtr;
using win::narrow;
using win::widen;

// Reference counting and QueryInterface for one interface (and its bases, by IID).
template <typename I>
class Object : public I {
 public:
  explicit Object(std::vector<GUID> iids) : iids_(std::move(iids)) {}
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    bool known = IsEqualGUID(riid, IID_IUnknown);
    for (const GUID& iid : iids_) known = known || IsEqualGUID(riid, iid);
    if (!known) return E_NOINTERFACE;
    *out = static_cast<I*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::vector<GUID> iids_;
  ULONG refs_ = 1;
};

// A new object held by the returned pointer alone.
template <typename T, typename... A>
ComPtr<T> make(A&&... args) {
  ComPtr<T> out;
  *out.put() = new T(std::forward<A>(args)...);
  return out;
}

inline HRESULT out_text(LPWSTR* out, const std::string& text) {
  *out = co_copy(widen(text));
  return S_OK;
}

class Settings final : public Object<ICoreWebView2Settings> {
 public:
  Settings() : Object({IID_Settings}) {}
  std::map<std::string, BOOL> values;
#define MOVRA_FAKE_SETTING(name)                           \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* v) override { \
    *v = values[#name];                                    \
    return S_OK;                                           \
  }                                                        \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL v) override {  \
    values[#name] = v;                                     \
    return S_OK;                                           \
  }
  MOVRA_FAKE_SETTING(IsScriptEnabled)
  MOVRA_FAKE_SETTING(IsWebMessageEnabled)
  MOVRA_FAKE_SETTING(AreDefaultScriptDialogsEnabled)
  MOVRA_FAKE_SETTING(IsStatusBarEnabled)
  MOVRA_FAKE_SETTING(AreDevToolsEnabled)
  MOVRA_FAKE_SETTING(AreDefaultContextMenusEnabled)
  MOVRA_FAKE_SETTING(AreHostObjectsAllowed)
  MOVRA_FAKE_SETTING(IsZoomControlEnabled)
  MOVRA_FAKE_SETTING(IsBuiltInErrorPageEnabled)
#undef MOVRA_FAKE_SETTING
};

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::string uri, bool user)
      : Object({IID_NavigationStartingArgs}), uri(std::move(uri)), user(user) {}
  std::string uri;
  bool user;
  BOOL cancel = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return out_text(out, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = user ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    *out = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::string uri) : Object({IID_NewWindowRequestedArgs}), uri(std::move(uri)) {}
  std::string uri;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return out_text(out, uri); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
};

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::string source, std::string text)
      : Object({IID_WebMessageReceivedArgs}), source(std::move(source)), text(std::move(text)) {}
  std::string source, text;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return out_text(out, source); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override { return out_text(out, text); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) override { return E_NOTIMPL; }
};

class PermissionArgs final : public Object<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionArgs(std::string uri, PermissionKind kind)
      : Object({IID_PermissionRequestedArgs}), uri(std::move(uri)), kind(kind) {}
  std::string uri;
  PermissionKind kind;
  PermissionState state = kPermissionDefault;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return out_text(out, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(PermissionKind* out) override {
    *out = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(PermissionState value) override {
    state = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_State(PermissionState*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs2> {
 public:
  ProcessFailedArgs(ProcessFailedKind kind, ProcessFailedReason reason)
      : Object({IID_ProcessFailedArgs, IID_ProcessFailedArgs2}), kind(kind), reason(reason) {}
  ProcessFailedKind kind;
  ProcessFailedReason reason;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* out) override {
    *out = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(ProcessFailedReason* out) override {
    *out = reason;
    return S_OK;
  }
};

class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs() : Object({}) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::string uri) : Object({IID_WebResourceRequest}), uri(std::move(uri)) {}
  std::string uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return out_text(out, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
};

// What CreateWebResourceResponse was given.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  Response() : Object({IID_WebResourceResponse}) {}
  int status = 0;
  std::string reason, headers, body;
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::string uri)
      : Object({IID_WebResourceRequestedArgs}), request(make<Request>(std::move(uri))) {}
  ComPtr<Request> request;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request->AddRef();
    *out = request.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    response = ComPtr<ICoreWebView2WebResourceResponse>::retain(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext*) override { return E_NOTIMPL; }
};

class WebView final : public Object<ICoreWebView2> {
 public:
  WebView() : Object({IID_WebView}), settings(make<Settings>()) {}

  // What the host did.
  ComPtr<Settings> settings;
  std::vector<std::string> scripts, navigations, posted, filters;
  int reloads = 0;
  std::string source;  // the page now shown

  // The handlers the host registered.
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting, frame_navigation_starting;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> web_message;
  ComPtr<ICoreWebView2PermissionRequestedEventHandler> permission;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resource;
  ComPtr<ICoreWebView2ContentLoadingEventHandler> content_loading;

  template <typename H, typename A>
  void raise(const ComPtr<H>& handler, const ComPtr<A>& args) {
    ASSERT_TRUE(handler) << "the host registered no handler for this event";
    handler->Invoke(this, args.get());
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    settings->AddRef();
    *out = settings.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return out_text(out, source); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigations.push_back(narrow(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    scripts.push_back(narrow(script));
    if (done != nullptr) done->Invoke(S_OK, L"1");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    ++reloads;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    posted.push_back(narrow(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext) override {
    filters.push_back(narrow(uri));
    return S_OK;
  }
#define MOVRA_FAKE_EVENT(event, member, type)                                   \
  HRESULT STDMETHODCALLTYPE add_##event(type* handler, Token* token) override { \
    member = ComPtr<type>::retain(handler);                                     \
    *token = 1;                                                                 \
    return S_OK;                                                                \
  }
  MOVRA_FAKE_EVENT(NavigationStarting, navigation_starting, ICoreWebView2NavigationStartingEventHandler)
  MOVRA_FAKE_EVENT(FrameNavigationStarting, frame_navigation_starting, ICoreWebView2NavigationStartingEventHandler)
  MOVRA_FAKE_EVENT(NewWindowRequested, new_window, ICoreWebView2NewWindowRequestedEventHandler)
  MOVRA_FAKE_EVENT(WebMessageReceived, web_message, ICoreWebView2WebMessageReceivedEventHandler)
  MOVRA_FAKE_EVENT(PermissionRequested, permission, ICoreWebView2PermissionRequestedEventHandler)
  MOVRA_FAKE_EVENT(ProcessFailed, process_failed, ICoreWebView2ProcessFailedEventHandler)
  MOVRA_FAKE_EVENT(WebResourceRequested, resource, ICoreWebView2WebResourceRequestedEventHandler)
  MOVRA_FAKE_EVENT(ContentLoading, content_loading, ICoreWebView2ContentLoadingEventHandler)
#undef MOVRA_FAKE_EVENT
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*, UnusedHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, UnusedHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                             ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, WebResourceContext) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*, Token*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(Token) override { return E_NOTIMPL; }
};

class Controller final : public Object<ICoreWebView2Controller2> {
 public:
  Controller() : Object({IID_Controller, IID_Controller2}), webview(make<WebView>()) {}
  ComPtr<WebView> webview;
  RECT bounds{};
  BOOL visible = FALSE;
  bool closed = false;
  Color background{};
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    webview->AddRef();
    *out = webview.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    visible = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color value) override {
    background = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return E_NOTIMPL; }
};

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  Environment() : Object({IID_Environment}) {}
  std::vector<ComPtr<Controller>> controllers;
  std::vector<ComPtr<Response>> responses;
  // The controller is handed over at once, as a runtime that is already running would.
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    auto controller = make<Controller>();
    controllers.push_back(controller);
    return done->Invoke(S_OK, controller.get());
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    auto response = make<Response>();
    response->status = status;
    response->reason = narrow(reason);
    response->headers = narrow(headers);
    char buffer[4096];
    ULONG read = 0;
    while (content != nullptr && SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0)
      response->body.append(buffer, read);
    responses.push_back(response);
    response->AddRef();
    *out = response.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(UnusedHandler*, Token*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(Token) override { return E_NOTIMPL; }
};

}  // namespace movra::platform::fake
