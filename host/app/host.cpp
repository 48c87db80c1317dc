#include "app/host.h"

#include "app/actions.h"
#include "app/config.h"
#include "app/content_policy.h"
#include "app/deep_link.h"
#include "app/log.h"
#include "bridge/window_labels.h"

namespace movra {

Result<std::unique_ptr<Host>> Host::create(const platform::Config& config, const PlatformFactory& make_platform,
                                           AssetServer serve) {
  std::unique_ptr<Host> host(new Host());
  Host* self = host.get();
  host->assets_ = std::move(serve);
  platform::Callbacks callbacks{
      .on_message = [self](
                        platform::Window& window, std::string_view page_url, std::string_view message,
                        platform::Reply reply) { self->handle_message(window, page_url, message, std::move(reply)); },
      .serve = [self](std::string_view path) { return self->serve(path); },
      .on_window_closed =
          [self](const std::string& label) {
            for (auto& feature : self->features_) feature->window_closed(label);
          },
      .on_page_left =
          [self](const std::string& label) {
            for (auto& feature : self->features_) feature->page_left(label);
          },
  };
  auto platform = make_platform(config, std::move(callbacks));
  if (!platform) return fail(platform.error());
  host->platform_ = std::move(*platform);
  host->events_.emplace(*host->platform_);
  host->dispatcher_.emplace(host->commands_, *host->platform_, host->pool_);
  for (const FeatureEntry& entry : registered_features()) host->features_.push_back(entry.create(*host));
  return host;
}

Host::~Host() {
  // In reverse order of creation: a feature may rely on one set up before it.
  for (std::size_t i = features_.size(); i-- > 0;) features_[i]->shutdown();
}

void Host::run_setup_step() {
  for (auto& feature : features_) feature->setup();
}

int Host::run() { return platform_->run(); }

void Host::handle_message(platform::Window& window, std::string_view page_url, std::string_view message,
                          platform::Reply reply) {
  if (!platform::is_page_of(page_url, platform_->app_url(""))) {
    log::host()->warn("refused a host call from a page outside the application ({})", log::redact_url(page_url));
    reply(fail("host calls are only accepted from the application's own pages"));
    return;
  }
  dispatcher_->dispatch(bridge::Caller{window.label(), window.bridge_token()}, message, std::move(reply));
}

Result<platform::Resource> Host::serve(std::string_view path) const {
  auto asset = assets_(path);
  if (!asset) return fail(asset.error());
  platform::Resource resource{std::move(asset->body), std::string(asset->content_type), {}};
  if (asset->content_type.starts_with("text/html"))
    resource.content_security_policy =
        content_security_policy({config::kServiceOrigin, config::kSupabaseUrl, config::kSpeechOrigin}, resource.body);
  return resource;
}

void Host::bring_main_to_front() {
  platform::Window* main = platform_->find_window(windows::kMain);
  if (main == nullptr) return;
  main->unminimize();
  main->show();
  main->focus();
}

void Host::deliver_deep_link(const std::string& url) {
  // May be called from the handoff server's thread: windows are only touched on the loop.
  platform_->post([this, url] {
    log::host()->info("delivering deep link {}", log::redact_url(url));
    events_->emit("deep-link-url", url);
    // The second emit goes "through" the main window; on this bus that is the same
    // broadcast, and the front end drops the duplicate by access token.
    if (platform_->find_window(windows::kMain) != nullptr) events_->emit("deep-link-url", url);
    platform_->post([this] { bring_main_to_front(); });
  });
}

void Host::run_action(const Action& action) {
  platform::Window* overlay = platform_->find_window(windows::kOverlay);
  log::host()->info("action {} from the command line", action.name);
  if (action.command.is_null()) {  // show-hide
    if (overlay == nullptr) {
      bring_main_to_front();
    } else if (overlay->is_visible()) {
      overlay->hide();
    } else {
      overlay->show();
    }
    return;
  }
  if (overlay == nullptr) {
    log::host()->info("no live overlay is open: action {} does nothing", action.name);
    return;
  }
  events_->emit_to(std::string(windows::kOverlay), "movra-overlay-command", action.command);
}

void Host::on_second_launch(const Launch& launch) {
  if (auto action = action_from_args(launch.args)) {
    if (*action)
      run_action(**action);
    else
      log::host()->warn("refused a command-line action: {}", action->error());
  } else if (auto url = deep_link_from_args(launch.args)) {
    deliver_deep_link(*url);
  } else {
    bring_main_to_front();
  }
}

}  // namespace movra
