#pragma once
// What registers movra:// on a Linux desktop: a desktop entry that handles the scheme, made
// the default handler in the user's mimeapps.list.
#include <string>
#include <string_view>

namespace movra::signin {

// The desktop entry that starts `executable` with the URL.
std::string desktop_entry(std::string_view executable);
// The mimeapps.list text with this entry made the default (other lines kept as they were).
std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type, std::string_view desktop_id);

}  // namespace movra::signin
