// Placeholder until the Windows settings openers land.
#include "media/settings.h"

namespace movra::media {

Result<std::vector<std::string>> settings_command(std::string_view kind, const std::string&) {
  return fail("unknown permission kind: " + std::string(kind));
}

}  // namespace movra::media
