#pragma once
// Win32 speaks UTF-16; the host keeps text in UTF-8. Both directions go through the system's
// converters so every code point, outside the BMP included, round-trips.
#include <string>
#include <string_view>

namespace movra::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for an error code, with the code: "Access is denied. (5)".
std::string error_text(unsigned long code);
// The same for GetLastError(), after step: "CreateMutexW: Access is denied. (5)".
std::string last_error(std::string_view step);

}  // namespace movra::win
