// GTK3 + WebKitGTK 4.1 backend. One web context and one website-data manager for every
// window (shared local storage and cookies); one user-content manager per view so a
// script message tells which window sent it.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "app/log.h"
#include "platform/platform.h"

namespace movra::platform {
namespace {

constexpr const char* kMessageHandler = "movra";

class GtkPlatform;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

GdkWindowEdge to_gdk(Edge edge) {
  switch (edge) {
    case Edge::North: return GDK_WINDOW_EDGE_NORTH;
    case Edge::South: return GDK_WINDOW_EDGE_SOUTH;
    case Edge::East: return GDK_WINDOW_EDGE_EAST;
    case Edge::West: return GDK_WINDOW_EDGE_WEST;
    case Edge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case Edge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case Edge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case Edge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

Rect scaled(const GdkRectangle& r, int scale) {
  return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkPlatform& platform, std::string label, GtkWidget* window, WebKitWebView* view)
      : platform_(platform), label_(std::move(label)), window_(GTK_WINDOW(window)), view_(view) {}

  const std::string& label() const override { return label_; }
  GtkPlatform& platform() const { return platform_; }
  GtkWindow* gtk() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void show() override {
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_deiconify(window_);
    // The window manager forgets keep-above across unmap/map.
    gtk_window_set_keep_above(window_, always_on_top_);
    apply_input_shape();
  }
  void hide() override { gtk_widget_hide(GTK_WIDGET(window_)); }
  void close() override { gtk_widget_destroy(GTK_WIDGET(window_)); }
  void focus() override { gtk_window_present(window_); }
  void minimize() override { gtk_window_iconify(window_); }
  void unminimize() override { gtk_window_deiconify(window_); }
  void maximize() override { gtk_window_maximize(window_); }
  void unmaximize() override { gtk_window_unmaximize(window_); }
  bool is_maximized() const override { return gtk_window_is_maximized(window_); }
  bool is_minimized() const override {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  }
  bool is_visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

  void set_size(LogicalSize size) override {
    int w = std::max(1, static_cast<int>(std::lround(size.width)));
    int h = std::max(1, static_cast<int>(std::lround(size.height)));
    // GTK clamps a resize to the minimum-size hint; a requested size below it (the
    // overlay's bar) lowers the hint rather than being silently ignored.
    if (w < min_.width || h < min_.height) min_ = {std::min<double>(w, min_.width), std::min<double>(h, min_.height)};
    size_ = {static_cast<double>(w), static_cast<double>(h)};
    apply_size_hints();
    gtk_window_resize(window_, w, h);
  }
  void set_min_size(LogicalSize size) override {
    min_ = size;
    apply_size_hints();
  }
  void set_position(double x, double y, bool physical) override {
    double s = physical ? scale_factor() : 1.0;
    gtk_window_move(window_, static_cast<int>(std::lround(x / s)), static_cast<int>(std::lround(y / s)));
  }
  void center() override {
    auto monitor = current_monitor();
    if (!monitor) {
      gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
      return;
    }
    auto size = outer_size();
    const Rect& area = monitor->work_area;
    set_position(area.x + (area.width - size.width) / 2.0, area.y + (area.height - size.height) / 2.0, true);
  }
  PhysicalSize inner_size() const override { return outer_size(); }  // frameless: no border
  PhysicalSize outer_size() const override {
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    int s = scale();
    return {w * s, h * s};
  }
  PhysicalPosition outer_position() const override {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    int s = scale();
    return {x * s, y * s};
  }
  double scale_factor() const override { return scale(); }
  std::optional<MonitorInfo> current_monitor() const override {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    int s = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    return MonitorInfo{model ? model : "", static_cast<double>(s), scaled(geometry, s), scaled(work, s)};
  }

  void set_title(const std::string& title) override { gtk_window_set_title(window_, title.c_str()); }
  void set_always_on_top(bool on) override {
    // GDK never reports the above state back, so it is remembered here.
    always_on_top_ = on;
    gtk_window_set_keep_above(window_, on);
  }
  bool is_always_on_top() const override { return always_on_top_; }
  void set_skip_taskbar(bool skip) override {
    gtk_window_set_skip_taskbar_hint(window_, skip);
    gtk_window_set_skip_pager_hint(window_, skip);
  }
  void set_shadow(bool) override {}  // frameless GTK windows draw no shadow of their own
  // GTK's own non-resizable mode sizes the window from its content and ignores resize();
  // pinning the size hints instead stops the user while the page can still size it.
  void set_resizable(bool resizable) override {
    resizable_ = resizable;
    apply_size_hints();
  }
  void set_background_color(Rgba c) override {
    GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view_, &rgba);
  }
  void set_ignore_cursor_events(bool ignore) override {
    ignore_cursor_ = ignore;
    apply_input_shape();
  }

  // X11 has no notion of a window hidden from captures: any client can read the screen.
  bool exclude_from_capture() override { return false; }

  bool make_tool_window() override {
    if (tool_window_) return false;
    tool_window_ = true;
    set_skip_taskbar(true);
    // The window manager reads the type when the window is mapped; the overlay is made a
    // tool window while still hidden.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
      gdk_window_set_type_hint(gdk, GDK_WINDOW_TYPE_HINT_UTILITY);
    } else {
      gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
    }
    return true;
  }

  void start_move_drag() override {
    int x = 0, y = 0;
    if (!primary_button_down(&x, &y)) return;
    gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
  }
  void start_resize_drag(Edge edge) override {
    int x = 0, y = 0;
    if (!primary_button_down(&x, &y)) return;
    gtk_window_begin_resize_drag(window_, to_gdk(edge), 1, x, y, GDK_CURRENT_TIME);
  }

  void deliver_event(std::string_view name, std::string_view payload_json) override {
    nlohmann::json n = std::string(name), p = std::string(payload_json);
    std::string script = "window.__MOVRA__&&window.__MOVRA__._deliver(" + n.dump() + "," + p.dump() + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void apply_size_hints() {
    GdkGeometry hints{};
    auto pinned = resizable_ ? min_ : size_;
    hints.min_width = static_cast<int>(std::lround(pinned.width));
    hints.min_height = static_cast<int>(std::lround(pinned.height));
    hints.max_width = static_cast<int>(std::lround(size_.width));
    hints.max_height = static_cast<int>(std::lround(size_.height));
    gtk_window_set_geometry_hints(window_, nullptr, &hints,
                                  resizable_ ? GDK_HINT_MIN_SIZE : GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }

  void init_size(LogicalSize size, std::optional<LogicalSize> min, bool resizable) {
    size_ = size;
    if (min) min_ = *min;
    resizable_ = resizable;
    apply_size_hints();
  }

  void apply_input_shape() {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return;  // re-applied on realize
    if (ignore_cursor_) {
      cairo_region_t* empty = cairo_region_create();
      gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
      cairo_region_destroy(empty);
    } else {
      gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
  }

  // Last physical size reported to the page, so only real changes raise "resized".
  PhysicalSize last_size{};

 private:
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

  // The page's mousedown reaches us after a round trip; a click that already ended
  // must not start a drag, or the window sticks to the pointer.
  bool primary_button_down(int* root_x, int* root_y) const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!pointer || !gdk) return false;
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
    if (!(mask & GDK_BUTTON1_MASK)) return false;
    gdk_device_get_position(pointer, nullptr, root_x, root_y);
    return true;
  }

  GtkPlatform& platform_;
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  LogicalSize min_{};
  LogicalSize size_{};
  bool resizable_ = true;
  bool always_on_top_ = false;
  bool ignore_cursor_ = false;
  bool tool_window_ = false;
};

class GtkPlatform final : public Platform {
 public:
  GtkPlatform(Config config, Callbacks callbacks) : config_(std::move(config)), callbacks_(std::move(callbacks)) {
    auto data = config_.data_dir / "webdata";
    auto cache = config_.data_dir / "webcache";
    data_manager_ = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                    cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context_, config_.app_scheme.c_str(), &GtkPlatform::on_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, config_.app_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.app_scheme.c_str());
    if (config_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkPlatform::on_automation_started), this);
    }
  }

  ~GtkPlatform() override {
    for (auto& [label, w] : windows_) g_signal_handlers_disconnect_by_data(w->gtk(), this);
    windows_.clear();
    g_clear_object(&context_);
    g_clear_object(&data_manager_);
  }

  Result<Window*> create_window(const WindowOptions& o) override {
    if (o.label.empty()) return fail("window label must not be empty");
    if (windows_.count(o.label)) return fail("a window with label `" + o.label + "` already exists");
    if (o.url.empty() || o.url.front() != '/') return fail("window url must be an application path: " + o.url);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = replace_all(config_.bridge_script, "__MOVRA_LABEL__", nlohmann::json(o.label).dump());
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-media-stream", TRUE, "enable-webaudio", TRUE, "enable-mediasource", TRUE,
        "media-playback-requires-user-gesture", FALSE, "enable-developer-extras", !config_.dev_origin.empty(),
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
        "javascript-can-access-clipboard", TRUE, nullptr);
    if (config_.mock_media) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    // Later windows join the first one's web process: a second process would cost
    // several times the memory.
    WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view();
    bool automated = config_.automation;
    GObject* view_object =
        related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                        "settings", settings, "website-policies", policies,
                                        "is-controlled-by-automation", automated, nullptr))
                : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                        "settings", settings, "website-policies", policies,
                                        "is-controlled-by-automation", automated, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_object_unref(policies);
    if (!view_object) return fail("could not create the web view for `" + o.label + "`");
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
    gtk_window_set_decorated(gwin, o.decorations);
    gtk_window_set_default_size(gwin, static_cast<int>(std::lround(o.size.width)),
                                static_cast<int>(std::lround(o.size.height)));
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));

    auto window = std::make_unique<GtkWindowImpl>(*this, o.label, widget, view);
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
    g_signal_connect(view, "permission-request", G_CALLBACK(&GtkPlatform::on_permission_request), this);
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

  Window* find_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  std::vector<Window*> windows() override {
    std::vector<Window*> out;
    for (auto& [label, w] : windows_) out.push_back(w.get());
    return out;
  }

  int run() override {
    if (windows_.empty()) return exit_code_;
    running_ = true;
    gtk_main();
    running_ = false;
    return exit_code_;
  }

  void quit(int exit_code) override {
    exit_code_ = exit_code;
    if (running_) gtk_main_quit();
  }

  void post(std::function<void()> work) override {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }


  Result<Unit> spawn_detached(const std::vector<std::string>& args) override {
    if (args.empty()) return fail("nothing to start");
    std::vector<gchar*> argv;
    for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    // Without DO_NOT_REAP GLib reaps the child itself, so nothing is left as a zombie.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
      std::string message = error ? error->message : "unknown error";
      g_clear_error(&error);
      return fail(args.front() + ": " + message);
    }
    return Unit{};
  }

  Result<Unit> relaunch(const std::vector<std::string>& args) override {
    std::vector<std::string> argv{"/proc/self/exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn_detached(argv);
  }

  Result<Unit> open_url(const std::string& url) override {
    // xdg-open picks the desktop's default handler; the URL is one argv entry, never
    // seen by a shell.
    return spawn_detached({"xdg-open", url});
  }

  std::string app_url(std::string_view path) const override { return origin() + std::string(path); }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = self->callbacks_.serve(path ? path : "");
    int status = asset ? 200 : 404;
    std::string body = asset ? std::move(asset->body) : asset.error();
    std::string type = asset ? std::string(asset->content_type) : "text/plain";

    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // fetch() only sees a Content-Type that is also among the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* w = static_cast<GtkWindowImpl*>(data);
    auto* self = &w->platform();
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string message = text ? text : "";
    g_free(text);
    const char* uri = webkit_web_view_get_uri(w->view());
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    self->callbacks_.on_message(*w, uri ? uri : "", message, [reply, context](Result<nlohmann::json> result) {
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

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    // The microphone is for the application's own pages only.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && uri && self->is_app_page(uri)) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer) {
    auto* w = static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(widget), "movra-window"));
    if (!w) return FALSE;
    // configure-event arrives before GTK has taken the new size; read it once it has.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* win = static_cast<GtkWidget*>(data);
          auto* impl = static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(win), "movra-window"));
          if (impl) {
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

  static void on_realize(GtkWidget* widget, gpointer) {
    if (auto* w = static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(widget), "movra-window")))
      w->apply_input_shape();
  }

  static void on_destroy(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    auto* w = static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(widget), "movra-window"));
    if (!w) return;
    g_object_set_data(G_OBJECT(widget), "movra-window", nullptr);
    g_object_set_data(G_OBJECT(w->view()), "movra-window", nullptr);
    std::string label = w->label();
    self->windows_.erase(label);
    if (self->callbacks_.on_window_closed) self->callbacks_.on_window_closed(label);
    // The process lives as long as it has a window.
    if (self->windows_.empty()) self->quit(self->exit_code_);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config_.app_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkPlatform::on_automation_create_view), self);
  }

  // WebDriver asks for a browsing context to drive: hand it the main window first, then
  // extra windows of its own.
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    if (auto* main = dynamic_cast<GtkWindowImpl*>(self->find_window("main")); main && !self->automation_handed_main_) {
      self->automation_handed_main_ = true;
      return main->view();
    }
    WindowOptions o;
    o.label = "automation-" + std::to_string(++self->automation_windows_);
    o.url = "/desktop";
    auto w = self->create_window(o);
    return w ? static_cast<GtkWindowImpl*>(*w)->view() : nullptr;
  }

 public:
  bool is_app_page(std::string_view uri) const { return is_page_of(uri, origin()); }
  std::string origin() const {
    return config_.dev_origin.empty() ? config_.app_scheme + "://localhost" : config_.dev_origin;
  }

 private:
  Config config_;
  Callbacks callbacks_;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<GtkWindowImpl>, std::less<>> windows_;
  int exit_code_ = 0;
  bool running_ = false;
  bool automation_handed_main_ = false;
  int automation_windows_ = 0;
};

}  // namespace

Result<std::unique_ptr<Platform>> create_platform(const Config& config, Callbacks callbacks) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display (is DISPLAY set?)");
  return std::unique_ptr<Platform>(std::make_unique<GtkPlatform>(config, std::move(callbacks)));
}

}  // namespace movra::platform
