#pragma once
// A Windows program receives one command line, not an argv: the C runtime of the started
// program splits it again. Building that line is pure text work, kept here so it is tested
// without Windows.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace movra::platform {

// One argument quoted so the C runtime's splitting gives it back unchanged: plain words stay
// as they are; anything else goes in double quotes, with a backslash doubled wherever it
// precedes a quote (its own, or the closing one) and every quote escaped.
std::string quote_argument(std::string_view argument);

// The command line for argv (UTF-8). The program name is split by different rules (no
// escapes: the first quote pair ends it), so it is always quoted and may hold no quote.
// Fails on an empty argv, a quote in the program name or a NUL anywhere.
Result<std::string> command_line(const std::vector<std::string>& argv);

}  // namespace movra::platform
