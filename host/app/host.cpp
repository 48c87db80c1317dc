#include "app/host.h"

#include "app/deep_link.h"
#include "app/log.h"

namespace movra {

void Host::handle_message(platform::Window& window, std::string_view page_url, std::string_view message,
                          bridge::Dispatcher::Reply reply) {
  if (!platform::is_page_of(page_url, platform_.app_url(""))) {
    log::host()->warn("refused a host call from a page outside the application ({})", log::redact_url(page_url));
    reply(fail("host calls are only accepted from the application's own pages"));
    return;
  }
  dispatcher_.dispatch(bridge::Caller{window.label()}, message, std::move(reply));
}

void Host::bring_main_to_front() {
  platform::Window* main = platform_.find_window("main");
  if (!main) return;
  main->unminimize();
  main->show();
  main->focus();
}

void Host::deliver_deep_link(const std::string& url) {
  // May be called from the handoff server's thread: windows are only touched on the loop.
  platform_.post([this, url] {
    log::host()->info("delivering deep link {}", log::redact_url(url));
    events_.emit("deep-link-url", url);
    // The second emit goes "through" the main window; on this bus that is the same
    // broadcast, and the front end drops the duplicate by access token.
    if (platform_.find_window("main")) events_.emit("deep-link-url", url);
    platform_.post([this] { bring_main_to_front(); });
  });
}

void Host::on_second_launch(const Launch& launch) {
  if (auto url = deep_link_from_args(launch.args)) {
    deliver_deep_link(*url);
  } else {
    bring_main_to_front();
  }
}

void register_app_commands(Host& host) {
  // The dock exists only on macOS; elsewhere the call succeeds and changes nothing.
  host.commands().add("set_macos_dock_visible", [](const bridge::Args& args, const bridge::Caller&) -> Result<bridge::Json> {
    (void)args.boolean("visible");
    return bridge::Json(nullptr);
  });
}

}  // namespace movra
