// System-wide shortcuts with RegisterHotKey on a message-only window of the thread that
// creates them, the event loop's: WM_HOTKEY reaches that loop, and the handler runs there.
// Windows reports a hot key's press only, so its release is found by polling the key's
// state every 30 ms from the press on; MOD_NOREPEAT keeps a held key at one press.
#include <windows.h>

#include <map>
#include <string>

#include "app/windows/win_text.h"
#include "shortcuts/hotkeys.h"

namespace movra::shortcuts {
namespace {

constexpr const wchar_t* kWindowClass = L"MovraHotkeys";
constexpr UINT_PTR kReleaseTimer = 1;
constexpr UINT kReleasePollMs = 30;

using Key = std::pair<unsigned, unsigned>;  // MOD_* bits, virtual-key code

class WindowsHotkeys final : public Hotkeys {
 public:
  WindowsHotkeys() = default;
  ~WindowsHotkeys() override {
    if (window_ == nullptr) return;
    for (const auto& [key, binding] : bindings_) UnregisterHotKey(window_, binding.id);
    KillTimer(window_, kReleaseTimer);
    DestroyWindow(window_);
  }
  WindowsHotkeys(const WindowsHotkeys&) = delete;
  WindowsHotkeys& operator=(const WindowsHotkeys&) = delete;

  Result<Unit> open() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &WindowsHotkeys::proc;
    cls.hInstance = instance;
    cls.lpszClassName = kWindowClass;
    if (RegisterClassExW(&cls) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return fail(win::last_error("RegisterClassExW"));
    window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (window_ == nullptr) return fail(win::last_error("CreateWindowExW"));
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return success;
  }

  Result<Unit> grab(const Accelerator& accelerator, Handler handler) override {
    auto hotkey = win32_hotkey(accelerator);
    if (!hotkey) return fail("this keyboard has no key " + accelerator.keysym);
    const Key key{hotkey->modifiers, hotkey->virtual_key};
    if (bindings_.contains(key)) return fail(std::string("already registered"));
    const int id = next_id_++;
    if (!RegisterHotKey(window_, id, hotkey->modifiers | MOD_NOREPEAT, hotkey->virtual_key)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HOTKEY_ALREADY_REGISTERED) return fail(std::string("taken by another program"));
      return fail(win::error_text(error));
    }
    bindings_.emplace(key, Binding{std::move(handler), id, false});
    return success;
  }

  void release(const Accelerator& accelerator) override {
    auto hotkey = win32_hotkey(accelerator);
    if (!hotkey) return;
    auto it = bindings_.find({hotkey->modifiers, hotkey->virtual_key});
    if (it == bindings_.end()) return;
    UnregisterHotKey(window_, it->second.id);
    bindings_.erase(it);
  }

 private:
  struct Binding {
    Handler handler;
    int id;
    bool down;
  };

  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<WindowsHotkeys*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_HOTKEY) {
      // The pressed keys, as lParam gives them: MOD_* bits low, the virtual key high.
      self->pressed({LOWORD(lparam) & ~static_cast<unsigned>(MOD_NOREPEAT), HIWORD(lparam)});
      return 0;
    }
    if (self != nullptr && message == WM_TIMER && wparam == kReleaseTimer) {
      self->poll_releases();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void pressed(const Key& key) {
    auto it = bindings_.find(key);
    if (it == bindings_.end() || it->second.down) return;
    it->second.down = true;
    SetTimer(window_, kReleaseTimer, kReleasePollMs, nullptr);
    Handler handler = it->second.handler;  // a handler may release its own grab
    handler(true);
  }

  // A binding is up again once its key is: the modifiers may be let go first.
  void poll_releases() {
    bool any_down = false;
    std::vector<Handler> released;
    for (auto& [key, binding] : bindings_) {
      if (!binding.down) continue;
      if ((GetAsyncKeyState(static_cast<int>(key.second)) & 0x8000) != 0) {
        any_down = true;
        continue;
      }
      binding.down = false;
      released.push_back(binding.handler);
    }
    if (!any_down) KillTimer(window_, kReleaseTimer);
    for (auto& handler : released) handler(false);
  }

  HWND window_ = nullptr;
  std::map<Key, Binding> bindings_;
  int next_id_ = 1;  // application hot-key ids are 0x0000 to 0xBFFF
};

}  // namespace

Result<std::unique_ptr<Hotkeys>> create_hotkeys() {
  auto hotkeys = std::make_unique<WindowsHotkeys>();
  if (auto opened = hotkeys->open(); !opened) return fail(opened.error());
  return std::unique_ptr<Hotkeys>(std::move(hotkeys));
}

}  // namespace movra::shortcuts
