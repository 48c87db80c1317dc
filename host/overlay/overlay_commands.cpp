#include "overlay/capture_protection.h"

namespace movra::overlay {

using bridge::Args;
using bridge::Caller;
using bridge::Json;

void register_overlay_commands(Host& host, CaptureProtection& protection) {
  auto& table = host.commands();
  auto& platform = host.platform();

  // Each acts on the calling window; one that is already gone is simply skipped, since
  // none of these report native failures.
  table.add("set_stealth_mode", [&platform, &protection](const Args& args, const Caller& caller) -> Result<Json> {
    (void)args.boolean("enabled");  // protection is never switched off
    if (auto* w = platform.find_window(caller.label)) protection.protect(*w);
    protection.protect_all(platform);
    return Json(nullptr);
  });
  table.add("set_overlay_topmost", [&platform](const Args& args, const Caller& caller) -> Result<Json> {
    bool enabled = args.boolean("enabled");
    if (auto* w = platform.find_window(caller.label)) w->set_always_on_top(enabled);
    return Json(nullptr);
  });
  table.add("prepare_overlay_window", [&platform, &protection](const Args& args, const Caller& caller) -> Result<Json> {
    (void)args.boolean("stealth");  // protection is always applied
    bool topmost = args.boolean("topmost");
    if (auto* w = platform.find_window(caller.label)) {
      protection.protect(*w);
      w->make_tool_window();
      w->set_title("");
      w->set_always_on_top(topmost);
    }
    return Json(nullptr);
  });
  table.add("capture_protection_degraded",
            [&protection](const Args&, const Caller&) -> Result<Json> { return Json(protection.degraded()); });
}

}  // namespace movra::overlay
