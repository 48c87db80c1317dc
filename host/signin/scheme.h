#pragma once
// Registering movra:// for the current user, rewritten at every start so it always points
// at the executable that is running.
#include <string>
#include <string_view>

#include "app/result.h"

namespace movra::signin {

inline constexpr const char* kScheme = "movra";

// Linux: the desktop entry that handles the scheme, and the mimeapps.list text with this
// entry made the default (other lines kept as they were).
std::string desktop_entry(std::string_view executable);
std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type, std::string_view desktop_id);

Result<Unit> register_scheme_for_user();

}  // namespace movra::signin
