// Finding the WebView2 runtime: WebView2Loader.dll beside the program (loaded at run time,
// so the program starts without it), the shared environment with the private scheme
// registered, and the message that says what to install when there is no runtime.
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "app/log.h"
#include "platform/windows/win_platform.h"

namespace movra::platform::win {
namespace {

constexpr const char* kRuntimeName = "Microsoft Edge WebView2 Runtime";
constexpr const char* kRuntimePage = "https://developer.microsoft.com/microsoft-edge/webview2/";

template <typename Self>
class RefCounted {
 public:
  ULONG add_ref() { return ++refs_; }
  ULONG release(Self* self) {
    const ULONG left = --refs_;
    if (left == 0) delete self;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// The private origin as a scheme of its own: a secure context with an authority
// ("movra-app://localhost/…"), which pages of other origins cannot load.
class SchemeRegistration final : public wv2::ICoreWebView2CustomSchemeRegistration {
 public:
  explicit SchemeRegistration(std::wstring name) : name_(std::move(name)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, wv2::IID_CustomSchemeRegistration)) return E_NOINTERFACE;
    *out = static_cast<wv2::ICoreWebView2CustomSchemeRegistration*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return refs_.release(this); }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return out_string(name, name_); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override { return out_bool(secure, TRUE); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL /*secure*/) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 /*count*/, LPCWSTR* /*origins*/) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override { return out_bool(has, TRUE); }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL /*has*/) override { return S_OK; }

  static HRESULT out_string(LPWSTR* out, std::wstring_view value) {
    if (out == nullptr) return E_POINTER;
    *out = co_copy(value);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  static HRESULT out_bool(BOOL* out, BOOL value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }

 private:
  friend class RefCounted<SchemeRegistration>;
  ~SchemeRegistration() = default;
  RefCounted<SchemeRegistration> refs_;
  std::wstring name_;
};

// What the loader asks of the environment to create: the browser arguments and the scheme.
class EnvironmentOptions final : public wv2::ICoreWebView2EnvironmentOptions,
                                 public wv2::ICoreWebView2EnvironmentOptions4 {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring scheme) : arguments_(std::move(arguments)) {
    *scheme_.put() = new SchemeRegistration(std::move(scheme));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, wv2::IID_EnvironmentOptions)) {
      *out = static_cast<wv2::ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualGUID(riid, wv2::IID_EnvironmentOptions4)) {
      *out = static_cast<wv2::ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      return E_NOINTERFACE;  // later options keep the runtime's defaults
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return refs_.release(this); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return SchemeRegistration::out_string(value, arguments_);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return set(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return SchemeRegistration::out_string(value, language_);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return set(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return SchemeRegistration::out_string(value, target_version_);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return set(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    return SchemeRegistration::out_bool(allow, FALSE);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL /*allow*/) override { return S_OK; }

  // The array and each registration in it belong to the caller (CoTaskMemAlloc, AddRef).
  HRESULT STDMETHODCALLTYPE
  GetCustomSchemeRegistrations(UINT32* count, wv2::ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    auto** array = static_cast<wv2::ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(sizeof(void*)));
    if (array == nullptr) return E_OUTOFMEMORY;
    scheme_->AddRef();
    array[0] = scheme_.get();
    *count = 1;
    *registrations = array;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 /*count*/,
                                                         wv2::ICoreWebView2CustomSchemeRegistration** /*r*/) override {
    return E_NOTIMPL;
  }

 private:
  friend class RefCounted<EnvironmentOptions>;
  ~EnvironmentOptions() = default;
  static HRESULT set(std::wstring& field, LPCWSTR value) {
    field = value != nullptr ? value : L"";
    return S_OK;
  }
  RefCounted<EnvironmentOptions> refs_;
  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_;
  ComPtr<SchemeRegistration> scheme_;
};

// Without a box when no one is there to close it (automation, tests): the text then only
// goes to the log and the caller's error.
void tell_user(const std::string& text, bool automation) {
  log::host()->critical("{}", text);
  const char* quiet = std::getenv("MOVRA_NO_DIALOGS");
  if (automation || (quiet != nullptr && *quiet != '\0')) return;
  MessageBoxW(nullptr, widen(text).c_str(), L"Movra", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace

std::string runtime_missing_text(std::string_view detail) {
  return std::string("Movra needs the ") + kRuntimeName + ", which was not found on this computer.\n\n" +
         "Install the " + kRuntimeName + " (the Evergreen Bootstrapper or Standalone Installer from " + kRuntimePage +
         "), then start Movra again.\n\n(" + std::string(detail) + ")";
}

Result<ComPtr<wv2::ICoreWebView2Environment>> create_environment(const Config& config) {
  auto missing = [&](const std::string& detail) -> Result<ComPtr<wv2::ICoreWebView2Environment>> {
    std::string text = runtime_missing_text(detail);
    tell_user(text, config.automation);
    return fail(std::move(text));
  };
  // From the program's own folder or the system's, never the working directory.
  HMODULE loader = LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                                  LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loader == nullptr)
    return missing("WebView2Loader.dll could not be loaded, error " + std::to_string(GetLastError()));
  auto create = reinterpret_cast<wv2::CreateEnvironmentWithOptions>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr) return missing("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");

  std::wstring arguments = L"--autoplay-policy=no-user-gesture-required";
  if (config.mock_media) arguments += L" --use-fake-device-for-media-stream --use-fake-ui-for-media-stream";
  ComPtr<EnvironmentOptions> options;
  *options.put() = new EnvironmentOptions(std::move(arguments), widen(config.app_scheme));

  HRESULT outcome = E_PENDING;
  ComPtr<wv2::ICoreWebView2Environment> environment;
  auto done = callback<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      wv2::IID_EnvironmentCompleted, [&](HRESULT result, wv2::ICoreWebView2Environment* created) {
        outcome = result;
        if (SUCCEEDED(result)) environment = ComPtr<wv2::ICoreWebView2Environment>::retain(created);
        return S_OK;
      });
  const std::wstring data = (config.data_dir / "WebView2").wstring();
  HRESULT started = create(nullptr, data.c_str(), options.get(), done.get());
  if (FAILED(started)) return missing("no runtime answered (HRESULT " + std::to_string(started) + ")");
  // The answer comes through this thread's messages.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  MSG message{};
  while (outcome == E_PENDING && std::chrono::steady_clock::now() < deadline) {
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }
  if (outcome == E_PENDING) return missing("the runtime did not answer within a minute");
  if (FAILED(outcome) || !environment)
    return missing("the runtime could not start (HRESULT " + std::to_string(static_cast<unsigned>(outcome)) + ")");
  return environment;
}

}  // namespace movra::platform::win
