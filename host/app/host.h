#pragma once
// The running host: the platform, the command table, the event bus, the features, and the
// few host-wide operations that several of them share (deep-link delivery, bringing "main"
// forward).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/feature.h"
#include "app/single_instance.h"
#include "app/task_pool.h"
#include "assets/asset_table.h"
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "platform/platform.h"

namespace movra {

class Host {
 public:
  using PlatformFactory =
      std::function<Result<std::unique_ptr<platform::Platform>>(const platform::Config&, platform::Callbacks)>;
  using AssetServer = std::function<Result<assets::Asset>(std::string_view path)>;

  // Creates the platform with the host's own page handlers, then every registered feature.
  static Result<std::unique_ptr<Host>> create(const platform::Config& config, const PlatformFactory& make_platform,
                                              AssetServer serve);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  platform::Platform& platform() { return *platform_; }
  bridge::CommandTable& commands() { return commands_; }
  bridge::EventBus& events() { return *events_; }

  // The setup step: each feature's part, in order.
  void run_setup_step();
  // Runs the event loop until the last window closes. The features shut down when the
  // host goes away.
  int run();

  // Hands a sign-in URL to the front end: "deep-link-url" to every window, once more
  // through "main", then "main" to the front.
  void deliver_deep_link(const std::string& url);
  void bring_main_to_front();
  void on_second_launch(const Launch& launch);
  // A shortcut's action handed over by `movra --action`: the overlay's command, as its
  // shortcut would send it.
  void run_action(const Action& action);

  // The movra:// URL this process was started with; handed to the first page that asks.
  std::optional<std::string> launch_url;
  SingleInstance* single_instance = nullptr;
  std::vector<std::string> argv;  // for restarting

 private:
  Host() = default;
  // A page's call. Only the top frame of the application's own pages is answered.
  void handle_message(platform::Window& window, std::string_view page_url, std::string_view message,
                      platform::Reply reply);
  Result<platform::Resource> serve(std::string_view path) const;

  std::unique_ptr<platform::Platform> platform_;
  AssetServer assets_;
  bridge::CommandTable commands_;
  std::optional<bridge::EventBus> events_;
  std::optional<bridge::Dispatcher> dispatcher_;
  TaskPool pool_;  // joined before the dispatcher its tasks call goes away
  std::vector<std::unique_ptr<Feature>> features_;
};

}  // namespace movra
