#pragma once
// The running host: the platform, the command table, the event bus and the few host-wide
// operations that several components share (deep-link delivery, bringing "main" forward).
#include <optional>
#include <string>

#include "app/single_instance.h"
#include "app/task_pool.h"
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "platform/platform.h"

namespace movra {

class Host {
 public:
  explicit Host(platform::Platform& platform)
      : platform_(platform), events_(platform), dispatcher_(commands_, platform, pool_) {}

  platform::Platform& platform() { return platform_; }
  bridge::CommandTable& commands() { return commands_; }
  bridge::EventBus& events() { return events_; }
  const bridge::Dispatcher& dispatcher() const { return dispatcher_; }

  // A page's call. Pages that are not the application's own get no answer but an error.
  void handle_message(platform::Window& window, std::string_view page_url, std::string_view message,
                      bridge::Dispatcher::Reply reply);

  // Hands a sign-in URL to the front end: "deep-link-url" to every window, once more
  // through "main", then "main" to the front.
  void deliver_deep_link(const std::string& url);
  void bring_main_to_front();
  void on_second_launch(const Launch& launch);

  std::optional<std::string> launch_url;
  SingleInstance* single_instance = nullptr;
  std::vector<std::string> argv;  // for restarting

 private:
  platform::Platform& platform_;
  bridge::CommandTable commands_;
  TaskPool pool_;
  bridge::EventBus events_;
  bridge::Dispatcher dispatcher_;
};

// Window, event, link, deep-link, process and application operations for the page.
void register_platform_commands(Host& host);
// Commands of the host itself that belong to no feature of their own.
void register_app_commands(Host& host);

}  // namespace movra
