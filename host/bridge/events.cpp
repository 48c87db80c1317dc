#include "bridge/events.h"

namespace movra::bridge {

void EventBus::deliver(const std::string* label, const std::string& name, const std::string& payload) {
  for (platform::Window* w : platform_.windows())
    if (!label || w->label() == *label) w->deliver_event(name, payload);
}

void EventBus::emit(std::string name, const Json& payload) {
  platform_.post([this, name = std::move(name), payload = payload.dump()] { deliver(nullptr, name, payload); });
}

void EventBus::emit_to(std::string label, std::string name, const Json& payload) {
  platform_.post([this, label = std::move(label), name = std::move(name), payload = payload.dump()] {
    deliver(&label, name, payload);
  });
}

}  // namespace movra::bridge
