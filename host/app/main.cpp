// Start-up: log, single instance, the host with its platform and features, the main
// window, the setup step, then the event loop until the last window closes.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/actions.h"
#include "app/bridge_script.h"
#include "app/config.h"
#include "app/deep_link.h"
#include "app/desktop_session.h"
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

// What the page may count on this host doing (window.__MOVRA__.capabilities). The action
// command works only while this copy takes second launches.
std::string bridge_script(bool takes_actions) {
  // speechSocket: the speech_socket_* commands, which take a native capture's audio to the
  // speech service without it passing through the page.
  nlohmann::json capabilities{{"screenshot", capture::screen_capture_available()}, {"speechSocket", true}};
  if (auto exe = executable_path(); takes_actions && !exe.empty()) capabilities["actionCommand"] = action_command(exe);
  std::string script = kBridgeScript;
  const std::string_view placeholder = "__MOVRA_CAPABILITIES__";
  if (auto at = script.find(placeholder); at != std::string::npos)
    script.replace(at, placeholder.size(), capabilities.dump());
  return script;
}

// `movra --action <name>`: hands the action to the running copy and ends. It opens no
// window and needs no display, and it never becomes the running copy itself.
int forward_action(const Result<Action>& action, const std::vector<std::string>& args) {
  if (!action) {
    std::cerr << "movra: " << action.error() << '\n';
    return 2;
  }
  auto handed = hand_to_running_instance(config::kIdentifier, Launch{args, current_directory()});
  if (!handed) {
    std::cerr << "movra: could not reach the running Movra: " << handed.error() << '\n';
    return 1;
  }
  if (!*handed) {
    std::cerr << "movra: Movra is not running; start it first (action " << action->name << " not sent)\n";
    return 1;
  }
  return 0;
}

#if defined(_WIN32)
// Windows has one window system: nothing to choose.
void choose_display_backend() {}
#else
// Before GTK starts: on a Wayland session the windows go through XWayland.
void choose_display_backend() {
  BackendChoice choice = choose_gdk_backend(read_desktop_env());
  if (choice.gdk_backend) {
    setenv("GDK_BACKEND", choice.gdk_backend->c_str(), 1);
    log::host()->info("display: GDK_BACKEND={}; {}", *choice.gdk_backend, choice.reason);
  } else {
    log::host()->info("display: {}", choice.reason);
  }
}
#endif

[[noreturn]] void fatal(const std::string& message) {
  log::host()->critical("{}", message);
  std::cerr << "movra: fatal: " << message << '\n';
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = program_args(argc, argv);
  const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  if (auto action = action_from_args(args)) return forward_action(*action, args);
  const auto log_dir = log::default_log_dir(config::kIdentifier);

  log::init(log_dir);
  log::host()->info("{} {} starting", config::kProductName, config::kVersion);
  choose_display_backend();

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
      .bridge_script = bridge_script(claim && claim->primary),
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
      // The answer goes back once the event loop has taken the launch: a copy whose loop is
      // stuck gives none, and the second launch starts on its own instead of vanishing.
      auto taken = std::make_shared<std::promise<void>>();
      auto done = taken->get_future();
      host.platform().post([&host, launch = std::move(launch), taken] {
        host.on_second_launch(launch);
        taken->set_value();
      });
      return done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    });
  }

  auto window = host.platform().create_window(main_window());
  if (!window) fatal("could not create the main window: " + window.error());
  host.run_setup_step();

  int code = host.run();
  if (claim && claim->primary) claim->primary->release();
  return code;
}
