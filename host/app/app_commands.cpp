// Commands of the application itself that belong to no other feature.
#include "app/host.h"

namespace movra {
namespace {

std::unique_ptr<Feature> create(Host& host) {
  // The dock exists only on macOS; elsewhere the call succeeds and changes nothing.
  host.commands().add("set_macos_dock_visible",
                      [](const bridge::Args& args, const bridge::Caller&) -> Result<bridge::Json> {
                        (void)args.boolean("visible");
                        return bridge::Json(nullptr);
                      });
  return std::make_unique<CommandsOnly>();
}

const FeatureRegistration kRegistered{{"app", 0, &create}};

}  // namespace
}  // namespace movra
