#pragma once
// Named events with a JSON payload, to every window or to one label. Safe to call from
// any thread: delivery always happens on the event-loop thread, in the order sent.
#include <string>
#include <string_view>

#include "bridge/command_table.h"
#include "platform/platform.h"

namespace movra::bridge {

class EventBus {
 public:
  explicit EventBus(platform::Platform& platform) : platform_(platform) {}

  void emit(std::string name, const Json& payload);
  void emit_to(std::string label, std::string name, const Json& payload);

 private:
  void deliver(const std::string* label, const std::string& name, const std::string& payload);
  platform::Platform& platform_;
};

}  // namespace movra::bridge
