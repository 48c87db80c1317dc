// Commands of the application itself that belong to no other feature.
#include "app/host.h"
#include "app/log.h"

namespace movra {
namespace {

std::unique_ptr<Feature> create(Host& host) {
  // The dock exists only on macOS; elsewhere the call succeeds and changes nothing.
  host.commands().add("set_macos_dock_visible",
                      [](const bridge::Args& args, const bridge::Caller&) -> Result<bridge::Json> {
                        (void)args.boolean("visible");
                        return bridge::Json(nullptr);
                      });
  // Why the calling window's page was reloaded after its web process ended, once; null when
  // it was not.
  host.commands().add(
      "take_page_restart_notice", [&host](const bridge::Args&, const bridge::Caller& caller) -> Result<bridge::Json> {
        platform::Window* window = host.platform().find_window(caller.label);
        auto reason = window != nullptr ? window->take_restart_reason() : std::nullopt;
        if (!reason) return bridge::Json(nullptr);
        log::host()->info("the reloaded page of window `{}` was told why it was reloaded", caller.label);
        return bridge::Json(*reason);
      });
  return std::make_unique<CommandsOnly>();
}

const FeatureRegistration kRegistered{{"app", 0, &create}};

}  // namespace
}  // namespace movra
