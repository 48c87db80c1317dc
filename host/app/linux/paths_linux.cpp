// Where a Linux desktop keeps a user's application data: the XDG base directories.
#include <cstdlib>

#include "app/actions.h"
#include "app/log.h"

namespace movra::log {

std::filesystem::path default_log_dir(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / std::string(identifier) / "logs";
}

}  // namespace movra::log

namespace movra {

std::vector<std::string> program_args(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::filesystem::path executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

}  // namespace movra
