// Per-user registration: HKCU\Software\Classes\movra, the form the shell's URL protocol
// handlers take. No administrator rights are needed, and the user's own key takes
// precedence over a machine-wide one of the same name.
#include "signin/windows/scheme_windows.h"

#include <windows.h>

#include <string>

#include "app/actions.h"
#include "app/windows/win_text.h"
#include "signin/scheme.h"

namespace movra::signin {
namespace {

std::wstring key_path(std::string_view scheme) { return L"Software\\Classes\\" + win::widen(scheme); }

// Sets the default value (name nullptr) or a named value of HKCU\<path>, creating the key.
Result<Unit> set_text(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return fail("HKCU\\" + win::narrow(path) + ": " + win::error_text(status));
  const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return fail("HKCU\\" + win::narrow(path) + ": " + win::error_text(status));
  return success;
}

}  // namespace

Result<Unit> register_scheme(std::string_view scheme, const std::filesystem::path& executable) {
  const std::wstring root = key_path(scheme);
  const std::wstring exe = executable.wstring();
  // Values are written over the old ones, so a key left by another copy (or another
  // program) ends up pointing at this one.
  for (const auto& [path, name, text] : {
           std::tuple{root, static_cast<const wchar_t*>(nullptr), L"URL:" + win::widen(scheme) + L" protocol"},
           std::tuple{root, L"URL Protocol", std::wstring()},
           std::tuple{root + L"\\DefaultIcon", static_cast<const wchar_t*>(nullptr), exe + L",0"},
           std::tuple{root + L"\\shell\\open\\command", static_cast<const wchar_t*>(nullptr),
                      L"\"" + exe + L"\" \"%1\""},
       }) {
    if (auto written = set_text(path, name, text); !written) return written;
  }
  return success;
}

Result<Unit> unregister_scheme(std::string_view scheme) {
  const std::wstring root = key_path(scheme);
  const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    return fail("HKCU\\" + win::narrow(root) + ": " + win::error_text(status));
  return success;
}

Result<Unit> register_scheme_for_user() {
  const auto exe = executable_path();
  if (exe.empty()) return fail(std::string("the path of this program is unknown"));
  return register_scheme(kScheme, exe);
}

}  // namespace movra::signin
