#pragma once
// Handing a verified package to the system's installer. Platform code: update/linux/.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace movra::update {

// Where downloaded installers wait until they are installed (a per-user cache folder).
std::filesystem::path download_dir(std::string_view identifier);

// The installer file name for a version on this platform ("movra_1.0.41_amd64.deb").
std::string installer_name(std::string_view version);

// True when the running program is the copy the package installed, which an update replaces;
// a build from source is not, and is never overwritten by one.
bool installed_from_package();

// Installs the package with the system's package manager, asking for administrator rights
// when the user lacks them. Returns once the installer has finished.
Result<Unit> install_package(const std::filesystem::path& package);

}  // namespace movra::update
