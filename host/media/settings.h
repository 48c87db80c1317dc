#pragma once
// Where the user changes what the capture permissions stand for on this desktop.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace movra::media {

// The settings program that shows a permission kind ("microphone", "screen"), found among
// the candidates on the search path (PATH's syntax); empty when there is none. Fails for
// unknown kinds with "unknown permission kind: <kind>".
Result<std::vector<std::string>> settings_command(std::string_view kind, const std::string& search_path);

}  // namespace movra::media
