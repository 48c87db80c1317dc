// Start-up: log, single instance, the host with its platform and features, the main
// window, the setup step, then the event loop until the last window closes.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/bridge_script.h"
#include "app/config.h"
#include "app/deep_link.h"
#include "app/host.h"
#include "app/log.h"
#include "assets/asset_table.h"
#include "bridge/window_labels.h"
#include "screen/screen_capture.h"

namespace {

using namespace movra;

platform::WindowOptions main_window() {
  platform::WindowOptions o;
  o.label = windows::kMain;
  o.url = windows::kStartPage;
  o.title = "Movra";
  o.size = {1120, 680};
  o.min_size = platform::LogicalSize{1120, 680};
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

// What the page may count on this host doing (window.__MOVRA__.capabilities).
std::string bridge_script() {
  nlohmann::json capabilities{{"screenshot", capture::screen_capture_available()}};
  std::string script = kBridgeScript;
  const std::string_view placeholder = "__MOVRA_CAPABILITIES__";
  if (auto at = script.find(placeholder); at != std::string::npos)
    script.replace(at, placeholder.size(), capabilities.dump());
  return script;
}

[[noreturn]] void fatal(const std::string& message) {
  log::host()->critical("{}", message);
  std::cerr << "movra: fatal: " << message << '\n';
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  const auto log_dir = log::default_log_dir(config::kIdentifier);

  log::init(log_dir);
  log::host()->info("{} {} starting", config::kProductName, config::kVersion);

  // Claimed before any window exists so a second copy never flashes one.
  auto claim = claim_single_instance(config::kIdentifier, Launch{args, current_directory()});
  if (claim && claim->handed_over) return 0;
  if (!claim) log::host()->warn("running without the single-instance guard: {}", claim.error());

  platform::Config platform_config{
      .app_name = config::kProductName,
      .version = config::kVersion,
      .data_dir = log_dir.parent_path(),
      .app_scheme = config::kAppScheme,
      .dev_origin = config::kDevServerOrigin,
      .automation = automation,
      .mock_media = std::getenv("MOVRA_MOCK_MEDIA") != nullptr,
      .bridge_script = bridge_script(),
      .main_label = std::string(windows::kMain),
      .start_page = std::string(windows::kStartPage),
  };
  auto created = Host::create(platform_config, &platform::create_platform,
                              [](std::string_view path) { return assets::serve(assets::embedded_table(), path); });
  if (!created) fatal(created.error());
  Host& host = **created;
  host.argv = args;
  host.launch_url = deep_link_from_args(args);
  if (claim && claim->primary) {
    host.single_instance = claim->primary.get();
    claim->primary->serve([&host](Launch launch) {
      host.platform().post([&host, launch = std::move(launch)] { host.on_second_launch(launch); });
    });
  }

  auto window = host.platform().create_window(main_window());
  if (!window) fatal("could not create the main window: " + window.error());
  host.run_setup_step();

  int code = host.run();
  if (claim && claim->primary) claim->primary->release();
  return code;
}
