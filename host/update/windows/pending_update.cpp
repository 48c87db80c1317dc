// Placeholder until the Windows installer hand-off lands.
#include <cstdlib>

#include "update/installer.h"

namespace movra::update {

std::filesystem::path download_dir(std::string_view identifier) {
  const char* local = std::getenv("LOCALAPPDATA");
  std::filesystem::path base = local && *local ? std::filesystem::path(local) : std::filesystem::temp_directory_path();
  return base / std::string(identifier) / "updates";
}

std::string installer_name(std::string_view version) { return "movra_" + std::string(version) + "_x64-setup.exe"; }

bool installed_from_package() { return false; }

Result<Unit> install_package(const std::filesystem::path&) { return fail("installing updates is not available in this build"); }

}  // namespace movra::update
