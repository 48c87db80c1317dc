// Start-up: components, the command table, the setup step, the main window, then the
// event loop until the last window closes.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/bridge_script.h"
#include "app/config.h"
#include "app/deep_link.h"
#include "app/host.h"
#include "app/log.h"
#include "app/setup.h"
#include "assets/asset_table.h"
#include "media/media_commands.h"

namespace {

movra::platform::WindowOptions main_window() {
  movra::platform::WindowOptions o;
  o.label = "main";
  o.url = "/desktop";
  o.title = "Movra";
  o.size = {1120, 680};
  o.min_size = movra::platform::LogicalSize{1120, 680};
  o.center = true;
  o.decorations = false;
  o.transparent = true;
  o.shadow = false;
  o.background = {0, 0, 0, 0};
  o.visible = true;
  o.focus = true;
  return o;
}

std::string current_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

[[noreturn]] void fatal(const std::string& message) {
  movra::log::host()->critical("{}", message);
  std::cerr << "movra: fatal: " << message << std::endl;
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace movra;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  const auto data_dir = log::default_log_dir(config::kIdentifier).parent_path();

  // Component: log.
  log::init(log::default_log_dir(config::kIdentifier));

  // Component: single instance. Claimed before any window exists so a second copy never
  // flashes one.
  auto claim = claim_single_instance(config::kIdentifier, Launch{args, current_directory()});
  if (claim && claim->handed_over) return 0;
  if (!claim) log::host()->warn("running without the single-instance guard: {}", claim.error());

  Host* host_ptr = nullptr;
  platform::Config platform_config{
      .app_name = config::kProductName,
      .version = config::kVersion,
      .data_dir = data_dir,
      .app_scheme = config::kAppScheme,
      .dev_origin = config::kDevServerOrigin,
      .automation = automation,
      .mock_media = std::getenv("MOVRA_MOCK_MEDIA") != nullptr,
      .bridge_script = kBridgeScript,
  };
  platform::Callbacks callbacks{
      .on_message =
          [&host_ptr](platform::Window& w, std::string_view url, std::string_view message,
                      bridge::Dispatcher::Reply reply) { host_ptr->handle_message(w, url, message, std::move(reply)); },
      .serve = [](std::string_view path) { return assets::serve(assets::embedded_table(), path); },
      .on_window_closed = {},
  };
  auto platform = platform::create_platform(platform_config, std::move(callbacks));
  if (!platform) fatal(platform.error());
  Host host(**platform);
  host_ptr = &host;
  host.argv = args;

  // Components, in order: link opener, custom scheme (the launch URL), process control,
  // updater, global shortcuts. Their page-facing operations share one table.
  register_platform_commands(host);
  host.launch_url = deep_link_from_args(args);
  if (claim && claim->primary) {
    host.single_instance = claim->primary.get();
    claim->primary->serve([&host](Launch launch) {
      host.platform().post([&host, launch = std::move(launch)] { host.on_second_launch(launch); });
    });
  }

  // The native command handler.
  overlay::CaptureProtection protection;
  register_app_commands(host);
  overlay::register_overlay_commands(host, protection);
  media::register_media_commands(host);
  signin::SignIn signin(host);

  // Build the application: the main window, then the setup step.
  auto window = host.platform().create_window(main_window());
  if (!window) fatal("could not create the main window: " + window.error());
  run_setup_step(host, protection, signin);

  int code = host.platform().run();
  if (claim && claim->primary) claim->primary->release();
  media::shutdown();
  return code;
}
