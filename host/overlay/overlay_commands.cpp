// set_stealth_mode, set_overlay_topmost, prepare_overlay_window, capture_protection_degraded;
// at the setup step, capture protection for every window.
#include "app/host.h"
#include "overlay/capture_protection.h"

namespace movra::overlay {
namespace {

using bridge::Args;
using bridge::Caller;
using bridge::Json;

class Overlay final : public Feature {
 public:
  explicit Overlay(Host& host) : platform_(host.platform()) {
    auto& table = host.commands();
    // Each acts on the calling window; one that is already gone is simply skipped, since
    // none of these report native failures.
    table.add("set_stealth_mode", [this](const Args& args, const Caller& caller) -> Result<Json> {
      (void)args.boolean("enabled");  // protection is never switched off
      if (auto* w = platform_.find_window(caller.label)) protection_.protect(*w);
      protection_.protect_all(platform_);
      return Json(nullptr);
    });
    table.add("set_overlay_topmost", [this](const Args& args, const Caller& caller) -> Result<Json> {
      bool enabled = args.boolean("enabled");
      if (auto* w = platform_.find_window(caller.label)) w->set_always_on_top(enabled);
      return Json(nullptr);
    });
    table.add("prepare_overlay_window", [this](const Args& args, const Caller& caller) -> Result<Json> {
      (void)args.boolean("stealth");  // protection is always applied
      bool topmost = args.boolean("topmost");
      if (auto* w = platform_.find_window(caller.label)) {
        protection_.protect(*w);
        w->make_tool_window();
        w->set_title("");
        w->set_always_on_top(topmost);
      }
      return Json(nullptr);
    });
    table.add("capture_protection_degraded",
              [this](const Args&, const Caller&) -> Result<Json> { return Json(protection_.degraded()); });
  }

  // From this moment the main window is kept out of captures where the system can.
  void setup() override { protection_.protect_all(platform_); }

 private:
  platform::Platform& platform_;
  CaptureProtection protection_;
};

std::unique_ptr<Feature> create(Host& host) { return std::make_unique<Overlay>(host); }

const FeatureRegistration kRegistered{{"overlay", 10, &create}};

}  // namespace
}  // namespace movra::overlay
