// The one definition of the release version; CMake gives each program its own copy of this file.
#include "app/config.h"

namespace movra::config {
const char kVersion[] = MOVRA_VERSION_STRING;
}  // namespace movra::config
