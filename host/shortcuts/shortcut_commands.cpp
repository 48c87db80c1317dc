// global_shortcut:register, :unregister, :unregister_all, :is_registered. An accelerator
// belongs to the window that registered it: its presses and releases go to that window as
// "movra://global-shortcut" {shortcut, state}, and its grabs end when that window closes or
// the host does. Where the desktop decides after the fact (the shortcuts portal), a grab it
// turns down reaches the window as state "Refused" with a reason, and is no longer held.
#include <map>
#include <vector>

#include "app/host.h"
#include "app/log.h"
#include "shortcuts/hotkeys.h"

namespace movra::shortcuts {
namespace {

using bridge::Args;
using bridge::Caller;
using bridge::Json;

constexpr const char* kEvent = "movra://global-shortcut";
// Platform operations: granted to the application's own windows only.
constexpr auto kApp = bridge::Access::AppWindows;
constexpr auto kMain = bridge::RunOn::MainThread;

std::vector<std::string> accelerator_list(const Args& args) {
  const Json& list = args.raw().contains("accelerators") ? args.raw()["accelerators"] : Json();
  if (!list.is_array() || list.empty())
    throw bridge::ArgumentError("accelerators: a non-empty list of strings is required");
  std::vector<std::string> out;
  for (const Json& item : list) {
    if (!item.is_string()) throw bridge::ArgumentError("accelerators: a non-empty list of strings is required");
    out.push_back(item.get<std::string>());
  }
  return out;
}

class Shortcuts final : public Feature {
 public:
  explicit Shortcuts(Host& host) : events_(host.events()) {
    auto& table = host.commands();
    table.add(
        "global_shortcut:register",
        [this](const Args& args, const Caller& caller) -> Result<Json> {
          auto accelerators = accelerator_list(args);
          std::vector<std::string> done;
          for (const std::string& text : accelerators) {
            auto added = add(text, caller.label);
            if (!added) {
              // One or more: all of them or none.
              for (const std::string& d : done) remove(d);
              return fail(added.error());
            }
            done.push_back(text);
          }
          return Json(nullptr);
        },
        kMain, kApp);
    table.add(
        "global_shortcut:unregister",
        [this](const Args& args, const Caller& caller) -> Result<Json> {
          for (const std::string& text : accelerator_list(args)) {
            auto it = owned_.find(text);
            if (it != owned_.end() && it->second.window == caller.label) remove(text);
          }
          return Json(nullptr);
        },
        kMain, kApp);
    table.add(
        "global_shortcut:unregister_all",
        [this](const Args&, const Caller& caller) -> Result<Json> {
          window_closed(caller.label);
          return Json(nullptr);
        },
        kMain, kApp);
    table.add(
        "global_shortcut:is_registered",
        [this](const Args& args, const Caller&) -> Result<Json> {
          return Json(owned_.contains(args.string("accelerator")));
        },
        kMain, kApp);
  }

  void window_closed(const std::string& label) override {
    std::vector<std::string> gone;
    for (const auto& [text, grab] : owned_)
      if (grab.window == label) gone.push_back(text);
    for (const std::string& text : gone) remove(text);
  }

  void shutdown() override {
    std::vector<std::string> all;
    for (const auto& entry : owned_) all.push_back(entry.first);
    for (const std::string& text : all) remove(text);
    hotkeys_.reset();
  }

 private:
  struct Grab {
    std::string window;
    Accelerator accelerator;
  };

  Result<Unit> add(const std::string& text, const std::string& window) {
    auto accelerator = parse_accelerator(text);
    auto refused = [&text](const std::string& why) { return fail("Register: " + text + ": " + why); };
    if (!accelerator) return refused("not an accelerator");
    if (!spares_typing(*accelerator)) return refused("needs Ctrl, Alt or Super, or a function key");
    if (owned_.contains(text)) return refused("already registered");
    if (!hotkeys_) {
      auto created = create_hotkeys();
      if (!created) return refused(created.error());
      hotkeys_ = std::move(*created);
      hotkeys_->on_refused(
          [this](const Accelerator& accelerator, const std::string& why) { turned_down(accelerator, why); });
    }
    auto grabbed = hotkeys_->grab(*accelerator, [this, text, window](bool pressed) {
      Json payload{{"shortcut", text}, {"state", pressed ? "Pressed" : "Released"}};
      events_.emit_to(window, kEvent, payload);
    });
    if (!grabbed) return refused(grabbed.error());
    owned_.emplace(text, Grab{window, *accelerator});
    return success;
  }

  // The desktop turned down a grab it had taken: the window hears it as a "Refused" event.
  void turned_down(const Accelerator& accelerator, const std::string& why) {
    const std::string keys = gtk_accelerator(accelerator);
    for (auto it = owned_.begin(); it != owned_.end(); ++it) {
      if (gtk_accelerator(it->second.accelerator) != keys) continue;
      log::host()->warn("global shortcut {} refused: {}", it->first, why);
      Json payload{{"shortcut", it->first}, {"state", "Refused"}, {"reason", why}};
      events_.emit_to(it->second.window, kEvent, payload);
      owned_.erase(it);
      return;
    }
  }

  void remove(const std::string& text) {
    auto it = owned_.find(text);
    if (it == owned_.end()) return;
    if (hotkeys_) hotkeys_->release(it->second.accelerator);
    owned_.erase(it);
  }

  bridge::EventBus& events_;
  std::unique_ptr<Hotkeys> hotkeys_;  // created on the first registration
  std::map<std::string, Grab> owned_;
};

std::unique_ptr<Feature> create(Host& host) { return std::make_unique<Shortcuts>(host); }

const FeatureRegistration kRegistered{{"shortcuts", 40, &create}};

}  // namespace
}  // namespace movra::shortcuts
