// The Windows setup in a Wine prefix: installed silently by the updater's own runner, found
// where its Start-menu entry points, updated while a copy runs, and removed by its
// uninstaller. MOVRA_TEST_SETUP names the setup built for the test (movra_<version>_x64-setup.exe).
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "update/windows/setup.h"

namespace fs = std::filesystem;
using movra::update::installed_program;
using movra::update::run_setup;

namespace {

constexpr const wchar_t* kSchemeKey = L"Software\\Classes\\movra";
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Movra";

fs::path known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  fs::path result;
  if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) result = path;
  CoTaskMemFree(path);
  return result;
}

fs::path start_menu_entry() { return known_folder(FOLDERID_Programs) / L"Movra.lnk"; }

std::optional<std::wstring> registry_text(const std::wstring& key, const wchar_t* value) {
  wchar_t buffer[1024];
  DWORD bytes = sizeof(buffer);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer);
}

bool key_exists(const wchar_t* key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// Where a shell link points, read the way Explorer reads it.
fs::path shortcut_target(const fs::path& link) {
  IShellLinkW* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell_link))))
    return {};
  fs::path target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
        shell_link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK)
      target = path;
    file->Release();
  }
  shell_link->Release();
  return target;
}

// A copy of the program that holds its file as a running one does, without running any of it.
struct HeldProgram {
  PROCESS_INFORMATION process{};
  explicit HeldProgram(const fs::path& program) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    std::wstring command = L"\"" + program.wstring() + L"\"";
    EXPECT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               nullptr, &startup, &process));
  }
  ~HeldProgram() {
    if (process.hProcess == nullptr) return;
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  HeldProgram(const HeldProgram&) = delete;
  HeldProgram& operator=(const HeldProgram&) = delete;
};

class InstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* setup = std::getenv("MOVRA_TEST_SETUP");
    if (setup == nullptr || *setup == '\0') GTEST_SKIP() << "MOVRA_TEST_SETUP names no setup";
    setup_ = setup;
    ASSERT_TRUE(fs::exists(setup_)) << setup_;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A run that ended half way leaves its install in the prefix.
    if (auto left = installed_program()) {
      if (fs::exists(left->parent_path() / L"uninstall.exe")) uninstall(left->parent_path());
      RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
      RegDeleteTreeW(HKEY_CURRENT_USER, kSchemeKey);
    }
    ASSERT_FALSE(installed_program());
  }
  void TearDown() override {
    if (auto program = installed_program()) uninstall(program->parent_path());
    CoUninitialize();
  }

  void install() {
    auto installed = run_setup(setup_);
    ASSERT_TRUE(installed) << installed.error();
  }

  // The uninstaller copies itself out of the folder and goes on from there, so its own end
  // says nothing: the end of its Add/Remove Programs entry, its last step, does.
  static void uninstall(const fs::path& folder) {
    auto started = run_setup(folder / L"uninstall.exe");
    ASSERT_TRUE(started) << started.error();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (key_exists(kUninstallKey) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(key_exists(kUninstallKey)) << "the uninstaller did not finish";
    EXPECT_FALSE(fs::exists(folder)) << "the uninstaller left " << folder;
  }

  fs::path setup_;
};

TEST_F(InstallerTest, InstallsPerUserWhereTheStartMenuPointsAndUninstallsEverything) {
  install();
  auto program = installed_program();
  ASSERT_TRUE(program);
  const fs::path folder = program->parent_path();
  EXPECT_TRUE(fs::equivalent(folder, known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Movra")) << folder;
  EXPECT_TRUE(fs::is_regular_file(*program));
  EXPECT_TRUE(fs::is_regular_file(folder / L"uninstall.exe"));
  const fs::path target = shortcut_target(start_menu_entry());
  ASSERT_FALSE(target.empty()) << "no readable Start-menu entry at " << start_menu_entry();
  EXPECT_TRUE(fs::equivalent(target, *program)) << target;

  const std::wstring exe = program->wstring();
  const std::wstring scheme = kSchemeKey;
  const std::wstring entry = kUninstallKey;
  struct Value {
    std::wstring key;
    const wchar_t* name;
    std::wstring expected;
  };
  const std::wstring version = setup_.filename().wstring().substr(6, setup_.filename().wstring().find(L"_x64") - 6);
  for (const Value& v : {
           Value{scheme, nullptr, L"URL:movra protocol"},
           Value{scheme, L"URL Protocol", L""},
           Value{scheme + L"\\DefaultIcon", nullptr, exe + L",0"},
           Value{scheme + L"\\shell\\open\\command", nullptr, L"\"" + exe + L"\" \"%1\""},
           Value{entry, L"DisplayName", L"Movra"},
           Value{entry, L"DisplayVersion", version},
           Value{entry, L"UninstallString", L"\"" + folder.wstring() + L"\\uninstall.exe\""},
           Value{entry, L"QuietUninstallString", L"\"" + folder.wstring() + L"\\uninstall.exe\" /S"},
       }) {
    auto found = registry_text(v.key, v.name);
    ASSERT_TRUE(found) << fs::path(v.key) << " " << fs::path(v.name != nullptr ? v.name : L"(default)");
    EXPECT_EQ(*found, v.expected) << fs::path(v.key);
  }

  uninstall(folder);
  EXPECT_FALSE(fs::exists(start_menu_entry()));
  EXPECT_FALSE(key_exists(kSchemeKey));
  EXPECT_FALSE(key_exists(kUninstallKey));
  EXPECT_FALSE(installed_program());
}

TEST_F(InstallerTest, ASilentUpdateWhileMovraRunsTakesTheNameOfItsFile) {
  install();
  const fs::path program = *installed_program();
  const fs::path aside = fs::path(program).concat(L".old");
  {
    HeldProgram running(program);
    auto updated = run_setup(setup_);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_TRUE(fs::is_regular_file(aside));

    // The copy started after the update runs too, and the first one still holds the old
    // file: nothing can make room, and the updater is told so.
    HeldProgram restarted(program);
    auto blocked = run_setup(setup_);
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().find("still in use (exit status 2)"), std::string::npos) << blocked.error();
  }
  // Once both have ended, the next update clears the old file away.
  install();
  EXPECT_TRUE(fs::is_regular_file(program));
  EXPECT_FALSE(fs::exists(aside));
}

TEST_F(InstallerTest, UninstallKeepsTheSchemeOfAnotherCopy) {
  install();
  const std::wstring other = L"\"C:\\src\\movra\\build-windows\\movra.exe\" \"%1\"";
  const std::wstring command = std::wstring(kSchemeKey) + L"\\shell\\open\\command";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, command.c_str(), nullptr, REG_SZ, other.c_str(),
                            static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  uninstall(installed_program()->parent_path());
  EXPECT_EQ(registry_text(command, nullptr), other);
  RegDeleteTreeW(HKEY_CURRENT_USER, kSchemeKey);
}

TEST(RunSetup, AMissingSetupSaysItCouldNotStart) {
  auto ran = run_setup(L"C:\\no such folder\\movra_9.9.9_x64-setup.exe");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().rfind(
                "Install: the installer C:\\no such folder\\movra_9.9.9_x64-setup.exe could not be started: ", 0),
            0u)
      << ran.error();
}

}  // namespace
