// The platform operations offered to pages (window, event, link, deep-link, process and
// application groups). Granted to the application's windows only.
#include <algorithm>
#include <cmath>

#include "app/config.h"
#include "app/deep_link.h"
#include "app/host.h"
#include "app/log.h"
#include "platform/page_rules.h"

namespace movra {
namespace {

using bridge::Args;
using bridge::Caller;
using bridge::Json;
using platform::Window;

constexpr auto kApp = bridge::Access::AppWindows;

Json size_json(platform::PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
Json rect_json(platform::Rect r) { return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

Result<Window*> target(Host& host, const Args& args, const Caller& caller) {
  std::string label = args.optional_string("label").value_or(caller.label);
  if (Window* w = host.platform().find_window(label)) return w;
  return fail("window not found: " + label);
}

// Without a display to measure, at least the X11 coordinate range.
platform::Rect displays_of(const platform::Platform& platform) {
  return platform.displays().value_or(platform::Rect{0, 0, 32767, 32767});
}

Result<platform::WindowOptions> window_options(const std::string& label, const Json& o,
                                               const platform::Rect& displays) {
  auto flag = [&](const char* key, bool fallback) {
    return o.contains(key) && o[key].is_boolean() ? o[key].get<bool>() : fallback;
  };
  auto num = [&](const char* key) -> std::optional<double> {
    return o.contains(key) && o[key].is_number() ? std::optional(o[key].get<double>()) : std::nullopt;
  };
  platform::WindowOptions w;
  w.label = label;
  if (o.contains("title") && o["title"].is_string()) w.title = o["title"];
  if (o.contains("url") && o["url"].is_string()) w.url = o["url"];
  w.transparent = flag("transparent", false);
  w.decorations = flag("decorations", true);
  w.shadow = flag("shadow", true);
  w.always_on_top = flag("alwaysOnTop", false);
  w.skip_taskbar = flag("skipTaskbar", false);
  w.content_protected = flag("contentProtected", false);
  w.resizable = flag("resizable", true);
  w.visible = flag("visible", true);
  w.focus = flag("focus", true);
  w.center = flag("center", false);
  if (o.contains("backgroundColor")) {
    auto c = o["backgroundColor"].is_string() ? platform::parse_hex_color(o["backgroundColor"].get<std::string>())
                                              : std::nullopt;
    if (!c) return fail("command `window:create` invalid argument `options.backgroundColor`: expected #rrggbbaa");
    w.background = *c;
  }
  w.size = platform::clamp_size({num("width").value_or(800), num("height").value_or(600)}, displays);
  if (auto mw = num("minWidth"), mh = num("minHeight"); mw || mh)
    w.min_size = platform::clamp_size({mw.value_or(1), mh.value_or(1)}, displays);
  if (auto x = num("x"), y = num("y"); x && y) {
    auto at = platform::clamp_position({*x, *y}, w.size, displays);
    w.x = at.x;
    w.y = at.y;
  }
  return w;
}

std::unique_ptr<Feature> create(Host& host) {
  auto& table = host.commands();
  auto& platform = host.platform();

  // Operations on one window: the caller's, or the one named by `label`.
  auto window_op = [&](std::string name, const std::function<Json(Window&, const Args&)>& op) {
    table.add(
        std::move(name),
        [&host, op](const Args& args, const Caller& caller) -> Result<Json> {
          auto w = target(host, args, caller);
          if (!w) return Error{w.error()};
          return op(**w, args);
        },
        bridge::RunOn::MainThread, kApp);
  };
  auto action = [&](std::string name, void (Window::*method)()) {
    window_op(std::move(name), [method](Window& w, const Args&) {
      (w.*method)();
      return Json(nullptr);
    });
  };
  auto toggle = [&](std::string name, const char* key, void (Window::*method)(bool)) {
    window_op(std::move(name), [key, method](Window& w, const Args& a) {
      (w.*method)(a.boolean(key));
      return Json(nullptr);
    });
  };

  table.add(
      "window:create",
      [&platform](const Args& args, const Caller&) -> Result<Json> {
        const Json& options = args.has("options") ? args.object("options") : Json::object();
        auto decoded = window_options(args.string("label"), options, displays_of(platform));
        if (!decoded) return Error{decoded.error()};
        auto created = platform.create_window(*decoded);
        if (!created) return Error{created.error()};
        return Json(nullptr);
      },
      bridge::RunOn::MainThread, kApp);
  table.add(
      "window:exists",
      [&platform](const Args& args, const Caller&) -> Result<Json> {
        return Json(platform.find_window(args.string("label")) != nullptr);
      },
      bridge::RunOn::MainThread, kApp);
  table.add(
      "window:labels",
      [&platform](const Args&, const Caller&) -> Result<Json> {
        Json labels = Json::array();
        for (Window* w : platform.windows()) labels.push_back(w->label());
        return labels;
      },
      bridge::RunOn::MainThread, kApp);

  action("window:show", &Window::show);
  action("window:hide", &Window::hide);
  action("window:close", &Window::close);
  action("window:focus", &Window::focus);
  action("window:minimize", &Window::minimize);
  action("window:unminimize", &Window::unminimize);
  action("window:maximize", &Window::maximize);
  action("window:unmaximize", &Window::unmaximize);
  action("window:center", &Window::center);
  action("window:start_dragging", &Window::start_move_drag);
  window_op("window:toggle_maximize", [](Window& w, const Args&) {
    w.is_maximized() ? w.unmaximize() : w.maximize();
    return Json(nullptr);
  });
  window_op("window:is_maximized", [](Window& w, const Args&) { return Json(w.is_maximized()); });
  window_op("window:is_minimized", [](Window& w, const Args&) { return Json(w.is_minimized()); });
  window_op("window:is_visible", [](Window& w, const Args&) { return Json(w.is_visible()); });
  window_op("window:set_size", [&platform](Window& w, const Args& a) {
    w.set_size(platform::clamp_size({a.number("width"), a.number("height")}, displays_of(platform)));
    return Json(nullptr);
  });
  window_op("window:set_min_size", [&platform](Window& w, const Args& a) {
    w.set_min_size(platform::clamp_size({a.number("width"), a.number("height")}, displays_of(platform)));
    return Json(nullptr);
  });
  window_op("window:set_position", [&platform](Window& w, const Args& a) {
    const bool physical = a.optional_boolean("physical").value_or(false);
    const double scale = physical ? std::max(w.scale_factor(), 1.0) : 1.0;
    // A resize asked for just before may not have reached the window yet: the move is kept
    // to the display at the size the window is about to have.
    const auto outer = w.outer_size();
    const platform::LogicalSize size = w.pending_size().value_or(platform::LogicalSize{
        outer.width / std::max(w.scale_factor(), 1.0), outer.height / std::max(w.scale_factor(), 1.0)});
    auto at = platform::clamp_position({a.number("x") / scale, a.number("y") / scale}, size, displays_of(platform));
    w.set_position(at.x * scale, at.y * scale, physical);
    return Json(nullptr);
  });
  window_op("window:inner_size", [](Window& w, const Args&) { return size_json(w.inner_size()); });
  window_op("window:outer_size", [](Window& w, const Args&) { return size_json(w.outer_size()); });
  window_op("window:outer_position", [](Window& w, const Args&) {
    auto p = w.outer_position();
    return Json{{"x", p.x}, {"y", p.y}};
  });
  window_op("window:scale_factor", [](Window& w, const Args&) { return Json(w.scale_factor()); });
  window_op("window:current_monitor", [](Window& w, const Args&) -> Json {
    auto m = w.current_monitor();
    if (!m) return nullptr;
    return {{"name", m->name},
            {"scaleFactor", m->scale_factor},
            {"position", {{"x", m->bounds.x}, {"y", m->bounds.y}}},
            {"size", {{"width", m->bounds.width}, {"height", m->bounds.height}}},
            {"workArea", rect_json(m->work_area)}};
  });
  window_op("window:set_title", [](Window& w, const Args& a) {
    w.set_title(a.string("title"));
    return Json(nullptr);
  });
  toggle("window:set_always_on_top", "enabled", &Window::set_always_on_top);
  toggle("window:set_skip_taskbar", "enabled", &Window::set_skip_taskbar);
  toggle("window:set_shadow", "enabled", &Window::set_shadow);
  toggle("window:set_resizable", "enabled", &Window::set_resizable);
  toggle("window:set_ignore_cursor_events", "ignore", &Window::set_ignore_cursor_events);
  table.add(
      "window:set_background_color",
      [&host](const Args& a, const Caller& caller) -> Result<Json> {
        auto color = platform::parse_hex_color(a.string("color"));
        if (!color) return fail("command `window:set_background_color` invalid argument `color`: expected #rrggbbaa");
        auto w = target(host, a, caller);
        if (!w) return Error{w.error()};
        (*w)->set_background_color(*color);
        return Json(nullptr);
      },
      bridge::RunOn::MainThread, kApp);
  table.add(
      "window:start_resize_dragging",
      [&host](const Args& a, const Caller& caller) -> Result<Json> {
        auto edge = platform::parse_edge(a.string("direction"));
        if (!edge) return fail("command `window:start_resize_dragging` invalid argument `direction`");
        auto w = target(host, a, caller);
        if (!w) return Error{w.error()};
        (*w)->start_resize_drag(*edge);
        return Json(nullptr);
      },
      bridge::RunOn::MainThread, kApp);
  for (const char* refused : {"window:set_visible_on_all_workspaces", "window:set_max_size"}) {
    std::string name = refused;
    table.add(
        name, [name](const Args&, const Caller&) -> Result<Json> { return fail("command `" + name + "` not allowed"); },
        bridge::RunOn::MainThread, kApp);
  }

  table.add(
      "event:emit",
      [&host](const Args& a, const Caller&) -> Result<Json> {
        host.events().emit(a.string("event"), a.raw().value("payload", Json(nullptr)));
        return Json(nullptr);
      },
      bridge::RunOn::MainThread, kApp);
  table.add(
      "event:emit_to",
      [&host](const Args& a, const Caller&) -> Result<Json> {
        host.events().emit_to(a.string("target"), a.string("event"), a.raw().value("payload", Json(nullptr)));
        return Json(nullptr);
      },
      bridge::RunOn::MainThread, kApp);

  // On the task pool: the opener waits to learn whether a browser took the address.
  auto open_url = [&platform](const Args& a, const Caller&) -> Result<Json> {
    std::string url = a.string("url");
    if (!platform::is_external_url(url))
      return fail("refusing to open " + log::redact_url(url) + ": only http, https, mailto and tel");
    auto opened = platform.open_url(url);
    if (!opened) return Error{opened.error()};
    return Json(nullptr);
  };
  table.add("opener:open_url", open_url, bridge::RunOn::TaskPool, kApp);

  // The launch URL is handed out once: a window opened later (the overlay) must not sign in
  // again with a token pair that has since been used and replaced.
  table.add(
      "deep_link:get_current",
      [&host](const Args&, const Caller& caller) -> Result<Json> {
        if (!host.launch_url) return Json(nullptr);
        log::host()->info("launch URL handed to `{}`", caller.label);
        return Json::array({*std::exchange(host.launch_url, std::nullopt)});
      },
      bridge::RunOn::MainThread, kApp);

  table.add(
      "process:exit",
      [&platform](const Args& a, const Caller&) -> Result<Json> {
        platform.quit(static_cast<int>(a.optional_number("code").value_or(0)));
        return Json(nullptr);
      },
      bridge::RunOn::MainThread, kApp);
  table.add(
      "process:restart",
      [&host](const Args&, const Caller&) -> Result<Json> {
        // The replacement must become the first copy, so ours lets go of the claim first.
        if (host.single_instance) host.single_instance->release();
        auto started = host.platform().relaunch(without_deep_link(host.argv));
        if (!started) return Error{started.error()};
        host.platform().quit(0);
        return Json(nullptr);
      },
      bridge::RunOn::MainThread, kApp);

  table.add(
      "app:info",
      [](const Args&, const Caller&) -> Result<Json> {
        return Json{{"name", config::kProductName},
                    {"version", std::string(config::kVersion)},
                    {"identifier", config::kIdentifier}};
      },
      bridge::RunOn::MainThread, kApp);
  return std::make_unique<CommandsOnly>();
}

const FeatureRegistration kRegistered{{"platform", 0, &create}};

}  // namespace
}  // namespace movra
