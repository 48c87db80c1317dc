// The wide command line, split the way the C runtime splits it, as UTF-8.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "app/actions.h"
#include "app/windows/win_text.h"

namespace movra {

std::vector<std::string> program_args(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv + 1, argv + argc};
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(win::narrow(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace movra
