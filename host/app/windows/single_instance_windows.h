#pragma once
// The second-launch pipe's name, for tests that play a client of it.
#include <string>

#include "common/result.h"

namespace movra {

// \\.\pipe\<identifier>-<user SID>-<session id>
Result<std::wstring> launch_pipe_name(const std::string& identifier);

}  // namespace movra
