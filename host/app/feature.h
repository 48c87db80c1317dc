#pragma once
// A feature of the host (overlay control, capture, sign-in, ...): its commands, the state
// they share, and its part of the setup step and of shutdown. Each feature registers itself
// from its own command file, so adding a command or a feature touches no central list.
#include <memory>
#include <string>
#include <vector>

namespace movra {

class Host;

class Feature {
 public:
  virtual ~Feature() = default;
  // The setup step: after the main window exists, before the loop handles events. Never
  // fails start-up; a problem is logged and the host carries on.
  virtual void setup() {}
  // After the loop has ended, while the host still exists.
  virtual void shutdown() {}
  // A window has closed: whatever the feature holds for it is let go.
  virtual void window_closed(const std::string& /*label*/) {}
  // The window's page went away (navigation, reload, its web process ended): what that page
  // started belongs to it, so by default it goes as when the window closes.
  virtual void page_left(const std::string& label) { window_closed(label); }
};

// A feature with no state of its own: only commands.
class CommandsOnly final : public Feature {};

using FeatureFactory = std::unique_ptr<Feature> (*)(Host& host);

struct FeatureEntry {
  const char* name;
  int setup_order;  // features set up in ascending order, shut down in reverse
  FeatureFactory create;
};

// Used as `const FeatureRegistration kRegistered{{"overlay", 10, &create}};` in a feature's
// command file. The file must be linked whole (CMake: the movra_host_features objects).
struct FeatureRegistration {
  explicit FeatureRegistration(FeatureEntry entry);
};

// Every registered feature, in setup order.
std::vector<FeatureEntry> registered_features();

}  // namespace movra
