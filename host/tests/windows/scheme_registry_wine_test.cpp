// The movra:// registration in the registry of a Wine prefix: written for a path the
// shell must quote, rewritten over a stale key, seen by reg.exe, and removed.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/actions.h"
#include "app/windows/win_text.h"
#include "signin/windows/scheme_windows.h"

namespace movra::signin {
namespace {

// A scheme of this test's own, so tests that register movra:// in the same prefix are left alone.
const std::string kTestScheme = "movra-test-" + std::to_string(GetCurrentProcessId());
const std::wstring kKey = L"Software\\Classes\\" + win::widen(kTestScheme);

// The text value of HKCU\<kKey><sub>; nullopt when it is missing.
std::optional<std::wstring> read_text(const std::wstring& sub, const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD bytes = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, (kKey + sub).c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer);
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = _popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    _pclose(pipe);
  }
  return out;
}

TEST(SchemeRegistry, WritesTheHandlerOverAStaleKeyAndRemovesIt) {
  // A key left by an older copy somewhere else, with an extra value that stays.
  HKEY stale = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kKey + L"\\shell\\open\\command").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &stale, nullptr),
            ERROR_SUCCESS);
  const wchar_t old[] = L"\"C:\\old\\movra.exe\" \"%1\"";
  RegSetValueExW(stale, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(old), sizeof old);
  RegCloseKey(stale);

  const std::filesystem::path exe(L"C:\\Users\\Zoë Ångström\\AppData\\Local\\Programs\\Movra\\movra.exe");
  auto written = register_scheme(kTestScheme, exe);
  ASSERT_TRUE(written.ok()) << written.error();
  struct Value {
    std::wstring sub;
    const wchar_t* name;
    std::wstring expected;
  };
  for (const auto& v : std::vector<Value>{
           {L"", nullptr, L"URL:" + win::widen(kTestScheme) + L" protocol"},
           {L"", L"URL Protocol", L""},
           {L"\\DefaultIcon", nullptr, exe.wstring() + L",0"},
           {L"\\shell\\open\\command", nullptr, L"\"" + exe.wstring() + L"\" \"%1\""},
       }) {
    EXPECT_EQ(read_text(v.sub, v.name), v.expected) << win::narrow(v.sub) << " " << (v.name ? "named" : "default");
  }

  // At start-up the running program registers itself.
  const std::filesystem::path self = executable_path();
  ASSERT_FALSE(self.empty());
  ASSERT_TRUE(register_scheme(kTestScheme, self).ok());
  EXPECT_EQ(read_text(L"\\shell\\open\\command", nullptr), L"\"" + self.wstring() + L"\" \"%1\"");
  const std::string listed = run("reg query HKCU\\" + win::narrow(kKey) + "\\shell\\open\\command");
  EXPECT_NE(listed.find(self.filename().string()), std::string::npos) << listed;

  ASSERT_TRUE(unregister_scheme(kTestScheme).ok());
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(unregister_scheme(kTestScheme).ok()) << "removing what is not there";
}

}  // namespace
}  // namespace movra::signin
