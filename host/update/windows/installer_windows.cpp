// Windows: the setup (NSIS, per user, no administrator rights) runs silently and replaces
// movra.exe in the folder it installed to. A running copy's file cannot be overwritten, so
// the setup moves it aside and the restart starts the new file under the old name.
#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <system_error>

#include "app/windows/win_text.h"
#include "update/installer.h"
#include "update/windows/setup.h"

namespace movra::update {

namespace {

// Where the setup records itself (it writes InstallLocation there).
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Movra";

// NSIS's exit statuses: the user cancelled; the script stopped the install (ours does when a
// running copy's file can be neither replaced nor moved aside).
constexpr DWORD kSetupCancelled = 1;
constexpr DWORD kSetupAborted = 2;

std::string path_text(const std::filesystem::path& path) { return win::narrow(path.wstring()); }

std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return win::narrow(text);
}

std::filesystem::path running_program() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::filesystem::path download_dir(std::string_view identifier) {
  std::filesystem::path base;
  wchar_t* local = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local) == S_OK) base = local;
  CoTaskMemFree(local);
  if (base.empty()) base = std::filesystem::temp_directory_path();
  return base / std::string(identifier) / "updates";
}

std::string installer_name(std::string_view version) { return "movra_" + std::string(version) + "_x64-setup.exe"; }

std::optional<std::filesystem::path> installed_program() {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, L"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring folder(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, L"InstallLocation", RRF_RT_REG_SZ, nullptr, folder.data(),
                   &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  folder.resize(wcsnlen(folder.c_str(), folder.size()));
  if (folder.empty()) return std::nullopt;
  return std::filesystem::path(folder) / L"movra.exe";
}

bool installed_from_package() {
  auto installed = installed_program();
  if (!installed) return false;
  std::error_code error;
  // The same file, however either path is spelled (case, short names, separators).
  return std::filesystem::equivalent(running_program(), *installed, error) && !error;
}

Result<Unit> run_setup(const std::filesystem::path& setup) {
  // A path cannot hold a double quote, so quoting it is enough.
  std::wstring command = L"\"" + setup.wstring() + L"\" /S";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(setup.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) ==
      FALSE)
    return fail("Install: the installer " + path_text(setup) + " could not be started: " + system_text(GetLastError()));
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  BOOL known = GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  if (known == FALSE) return fail("Install: the installer's result is unknown: " + system_text(GetLastError()));
  if (status == 0) return success;
  if (status == kSetupCancelled) return fail("Install: the installer was cancelled");
  if (status == kSetupAborted)
    return fail(
        "Install: the installer could not replace movra.exe, which is still in use (exit status 2); close every "
        "Movra window and try again");
  return fail("Install: the installer failed (exit status " + std::to_string(status) + ")");
}

Result<Unit> install_package(const std::filesystem::path& package) {
  if (!installed_from_package())
    return fail(
        "Install: this copy of Movra was not installed by its setup, so it cannot update itself. The verified "
        "installer is " +
        path_text(package));
  return run_setup(package);
}

}  // namespace movra::update
