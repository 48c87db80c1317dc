#pragma once
// The registry side of movra:// on Windows: HKCU\Software\Classes\<scheme>, which the
// shell reads to start a program for a URL of that scheme.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace movra::signin {

// Writes the scheme's key for `executable`, replacing whatever the key held before.
Result<Unit> register_scheme(std::string_view scheme, const std::filesystem::path& executable);
// Removes the scheme's key and everything under it; nothing to remove is no failure.
Result<Unit> unregister_scheme(std::string_view scheme);

}  // namespace movra::signin
