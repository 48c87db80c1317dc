// Placeholder until the Windows paths and single-instance guard land.
#include <cstdlib>

#include "app/actions.h"
#include "app/log.h"
#include "app/single_instance.h"

namespace movra::log {

std::filesystem::path default_log_dir(std::string_view identifier) {
  const char* local = std::getenv("LOCALAPPDATA");
  std::filesystem::path base = local && *local ? std::filesystem::path(local) : std::filesystem::temp_directory_path();
  return base / std::string(identifier) / "logs";
}

}  // namespace movra::log

namespace movra {

std::filesystem::path executable_path() { return {}; }

Result<InstanceClaim> claim_single_instance(const std::string&, const Launch&) {
  return fail("the single-instance guard is not available in this build");
}

Result<bool> hand_to_running_instance(const std::string&, const Launch&) { return false; }

}  // namespace movra
