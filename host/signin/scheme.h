#pragma once
// Registering movra:// for the current user, rewritten at every start so it always points
// at the executable that is running.
#include <string>
#include <string_view>

#include "common/result.h"

namespace movra::signin {

inline constexpr const char* kScheme = "movra";

Result<Unit> register_scheme_for_user();

}  // namespace movra::signin
