// Where Windows keeps a user's application data that stays on this machine: the Local
// application-data folder, %LOCALAPPDATA%\<identifier>.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "app/actions.h"
#include "app/log.h"
#include "app/windows/win_text.h"

namespace movra::log {

namespace {

std::filesystem::path local_app_data() {
  PWSTR known = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known) == S_OK) {
    std::filesystem::path folder(known);
    CoTaskMemFree(known);
    return folder;
  }
  CoTaskMemFree(known);  // set even when the call fails
  if (const wchar_t* env = _wgetenv(L"LOCALAPPDATA"); env != nullptr && *env != L'\0') return env;
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec);
}

}  // namespace

std::filesystem::path default_log_dir(std::string_view identifier) {
  return local_app_data() / win::widen(identifier) / L"logs";
}

}  // namespace movra::log

namespace movra {

std::filesystem::path executable_path() {
  // A path longer than MAX_PATH is cut short without an error on older systems: grow until
  // the whole of it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace movra
