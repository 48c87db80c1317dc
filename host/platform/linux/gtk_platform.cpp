#include "platform/linux/gtk_platform.h"
#include "platform/page_rules.h"

#include <gdk/gdkx.h>
#include <sys/random.h>
#include <sys/wait.h>

#include <X11/Xlib.h>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

namespace movra::platform {
namespace {

constexpr const char* kMessageHandler = "movra";

// 128 bits from the kernel's generator, as hex.
std::string random_token() {
  unsigned char bytes[16] = {};
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

}  // namespace

GtkPlatform::GtkPlatform(Config config, Callbacks callbacks)
    : config_(std::move(config)), callbacks_(std::move(callbacks)) {
  auto data = config_.data_dir / "webdata";
  auto cache = config_.data_dir / "webcache";
  data_manager_ = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                  cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme();
  connect_downloads();
  if (config_.automation) enable_automation();
}

GtkPlatform::~GtkPlatform() {
  for (auto& [label, w] : windows_) g_signal_handlers_disconnect_by_data(w->gtk(), this);
  windows_.clear();
  g_clear_object(&context_);
  g_clear_object(&data_manager_);
}

std::string GtkPlatform::origin() const {
  return config_.dev_origin.empty() ? config_.app_scheme + "://localhost" : config_.dev_origin;
}

Result<Window*> GtkPlatform::create_window(const WindowOptions& o) {
  if (o.label.empty()) return fail("window label must not be empty");
  if (windows_.count(o.label) != 0) return fail("a window with label `" + o.label + "` already exists");
  if (o.url.empty() || o.url.front() != '/') return fail("window url must be an application path: " + o.url);

  // The bridge goes into the top frame of application pages only: frames and foreign pages
  // get neither the object nor the token its calls carry.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string token = random_token();
  const std::string script = window_script(config_.bridge_script, o.label, token, origin());
  const std::string pattern = origin() + "/*";
  const gchar* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-media-stream", TRUE, "enable-webaudio", TRUE, "enable-mediasource", TRUE,
      "media-playback-requires-user-gesture", FALSE, "enable-developer-extras", !config_.dev_origin.empty(),
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, "javascript-can-access-clipboard",
      TRUE, nullptr);
  if (config_.mock_media) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  // Later windows join the first one's web process: a second process would cost
  // several times the memory.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view();
  gboolean automated = config_.automation ? TRUE : FALSE;
  GObject* view_object =
      related != nullptr ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                                 content, "settings", settings, "website-policies", policies,
                                                 "is-controlled-by-automation", automated, nullptr))
                         : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                                 content, "settings", settings, "website-policies", policies,
                                                 "is-controlled-by-automation", automated, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_object_unref(policies);
  if (view_object == nullptr) return fail("could not create the web view for `" + o.label + "`");
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_object);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gwin = GTK_WINDOW(widget);
  if (o.transparent) {
    // The visual has to be chosen before the window is realised.
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  gtk_window_set_title(gwin, o.title.c_str());
  gtk_window_set_decorated(gwin, static_cast<gboolean>(o.decorations));
  gtk_window_set_default_size(gwin, static_cast<int>(std::lround(o.size.width)),
                              static_cast<int>(std::lround(o.size.height)));
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));

  auto window = std::make_unique<GtkWindowImpl>(*this, o.label, widget, view, std::move(token));
  GtkWindowImpl* w = window.get();
  w->init_size(o.size, o.min_size, o.resizable);
  w->set_background_color(o.background);
  if (o.x && o.y) {
    gtk_window_move(gwin, static_cast<int>(std::lround(*o.x)), static_cast<int>(std::lround(*o.y)));
  } else if (o.center) {
    gtk_window_set_position(gwin, GTK_WIN_POS_CENTER);
  }
  if (o.always_on_top) w->set_always_on_top(true);
  if (o.skip_taskbar) w->set_skip_taskbar(true);
  if (!o.focus) gtk_window_set_focus_on_map(gwin, FALSE);

  g_object_set_data(G_OBJECT(view), "movra-window", w);
  g_object_set_data(G_OBJECT(widget), "movra-window", w);
  g_signal_connect(content, "script-message-with-reply-received::movra", G_CALLBACK(&GtkPlatform::on_message), w);
  connect_page_policy(view);
  connect_page_lifecycle(view);
  g_signal_connect(widget, "configure-event", G_CALLBACK(&GtkPlatform::on_configure), this);
  g_signal_connect(widget, "realize", G_CALLBACK(&GtkPlatform::on_realize), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(&GtkPlatform::on_destroy), this);

  windows_.emplace(o.label, std::move(window));
  webkit_web_view_load_uri(view, app_url(o.url).c_str());
  if (o.visible) {
    w->show();
    gtk_widget_grab_focus(GTK_WIDGET(view));
  } else {
    gtk_widget_realize(widget);
    gtk_widget_show(GTK_WIDGET(view));
  }
  return static_cast<Window*>(w);
}

Window* GtkPlatform::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<Rect> GtkPlatform::displays() const {
  GdkDisplay* display = gdk_display_get_default();
  const int n = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
  if (n <= 0) return std::nullopt;
  GdkRectangle all{};
  for (int i = 0; i < n; ++i) {
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    if (i == 0) {
      all = geometry;
    } else {
      gdk_rectangle_union(&all, &geometry, &all);
    }
  }
  return Rect{all.x, all.y, all.width, all.height};
}

std::vector<Window*> GtkPlatform::windows() {
  std::vector<Window*> out;
  out.reserve(windows_.size());
  for (auto& [label, w] : windows_) out.push_back(w.get());
  return out;
}

int GtkPlatform::run() {
  if (windows_.empty()) return exit_code_;
  running_ = true;
  gtk_main();
  running_ = false;
  return exit_code_;
}

void GtkPlatform::quit(int exit_code) {
  exit_code_ = exit_code;
  if (running_) gtk_main_quit();
}

void GtkPlatform::post(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Result<Unit> GtkPlatform::spawn_detached(const std::vector<std::string>& args) {
  if (args.empty()) return fail("nothing to start");
  std::vector<gchar*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without DO_NOT_REAP GLib reaps the child itself, so nothing is left as a zombie.
  if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error) == FALSE) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return fail(args.front() + ": " + message);
  }
  return Unit{};
}

namespace {
// The program's path, read at start-up: once an update has replaced the file, /proc/self/exe
// names the old, deleted copy, and a restart must start the installed one.
const std::string kStartedFrom = [] {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("/proc/self/exe") : path.string();
}();
}  // namespace

Result<Unit> GtkPlatform::relaunch(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kStartedFrom};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_detached(argv);
}

Result<Unit> GtkPlatform::open_url(const std::string& url) {
  // xdg-open picks the desktop's default handler; the URL is one argv entry, never seen by
  // a shell. Without a browser (minimal desktops, containers, root) it fails within a moment,
  // and the user must hear of it; one that is still running after the grace time has handed
  // the URL to a browser that stays in the foreground, which counts as opened.
  std::array<gchar*, 3> argv{const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, &error) == FALSE) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("xdg-open: " + message);
  }
  constexpr auto kGrace = std::chrono::seconds(3);
  const auto deadline = std::chrono::steady_clock::now() + kGrace;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Unit{};
      return fail("xdg-open: no application could open the address (exit status " +
                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    }
    if (done < 0) return Unit{};  // reaped elsewhere: nothing more to learn
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: GLib reaps it whenever it ends.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return Unit{};
}

// The windows are unmapped for the grab: a window manager keeps part of any window that is
// moved away on the screen, so moving them is not enough. They come back where they were,
// without taking focus unless they had it.
CaptureCloak GtkPlatform::hide_for_capture() {
  CaptureCloak cloak;
  for (auto& [label, w] : windows_) {
    GtkWidget* widget = GTK_WIDGET(w->gtk());
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gtk_widget_get_visible(widget) == FALSE || gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) continue;
    CaptureCloak::Hidden hidden{label};
    gtk_window_get_position(w->gtk(), &hidden.x, &hidden.y);
    hidden.focused = gtk_window_is_active(w->gtk()) != FALSE;
    cloak.native_ids.push_back(gdk_x11_window_get_xid(gdk));
    cloak.windows.push_back(std::move(hidden));
    w->hide();
  }
  if (!cloak.windows.empty()) gdk_display_sync(gdk_display_get_default());
  return cloak;
}

void GtkPlatform::restore_after_capture(const CaptureCloak& cloak) {
  for (const auto& hidden : cloak.windows) {
    auto it = windows_.find(hidden.label);
    if (it == windows_.end()) continue;
    GtkWindow* gtk = it->second->gtk();
    const gboolean focus_on_map = gtk_window_get_focus_on_map(gtk);
    if (!hidden.focused) gtk_window_set_focus_on_map(gtk, FALSE);
    gtk_window_move(gtk, hidden.x, hidden.y);
    it->second->show();
    gtk_window_set_focus_on_map(gtk, focus_on_map);
    if (hidden.focused) gtk_window_present(gtk);
  }
}

gboolean GtkPlatform::on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<GtkWindowImpl*>(data);
  auto* self = &w->platform();
  gchar* text = jsc_value_is_string(value) != FALSE ? jsc_value_to_string(value) : nullptr;
  std::string message = text != nullptr ? text : "";
  g_free(text);
  const char* uri = webkit_web_view_get_uri(w->view());
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  self->callbacks_.on_message(*w, uri != nullptr ? uri : "", message, [reply, context](Result<nlohmann::json> result) {
    if (result) {
      std::string json = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      JSCValue* answer = jsc_value_new_string(context, json.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
    } else {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
  return TRUE;
}

gboolean GtkPlatform::on_configure(GtkWidget* widget, GdkEvent* event, gpointer /*data*/) {
  auto* w = static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(widget), "movra-window"));
  if (w == nullptr) return FALSE;
  w->configured(event->configure.width, event->configure.height);
  // configure-event arrives before GTK has taken the new size; read it once it has.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* win = static_cast<GtkWidget*>(data);
        auto* impl = static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(win), "movra-window"));
        if (impl != nullptr) {
          auto size = impl->outer_size();
          if (size.width != impl->last_size.width || size.height != impl->last_size.height) {
            impl->last_size = size;
            nlohmann::json payload{{"width", size.width}, {"height", size.height}};
            impl->deliver_event("movra://resized", payload.dump());
          }
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget), g_object_unref);
  return FALSE;
}

void GtkPlatform::on_realize(GtkWidget* widget, gpointer /*data*/) {
  if (auto* w = static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(widget), "movra-window")))
    w->apply_input_shape();
}

void GtkPlatform::on_destroy(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  auto* w = static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(widget), "movra-window"));
  if (w == nullptr) return;
  g_object_set_data(G_OBJECT(widget), "movra-window", nullptr);
  g_object_set_data(G_OBJECT(w->view()), "movra-window", nullptr);
  std::string label = w->label();
  self->windows_.erase(label);
  if (self->callbacks_.on_window_closed) self->callbacks_.on_window_closed(label);
  // The process lives as long as it has a window.
  if (self->windows_.empty()) self->quit(self->exit_code_);
}

Result<std::unique_ptr<Platform>> create_platform(const Config& config, Callbacks callbacks) {
  // Xlib is used from more than GTK's thread (screen grabs run on the task pool), which
  // it allows only when told so before its first call.
  XInitThreads();
  if (gtk_init_check(nullptr, nullptr) == FALSE) return fail("cannot open a display (is DISPLAY set?)");
  return std::unique_ptr<Platform>(std::make_unique<GtkPlatform>(config, std::move(callbacks)));
}

}  // namespace movra::platform
