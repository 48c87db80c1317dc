#include "platform/linux/gtk_window.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/linux/gtk_platform.h"

namespace movra::platform {
namespace {

GdkWindowEdge to_gdk(Edge edge) {
  switch (edge) {
    case Edge::North:
      return GDK_WINDOW_EDGE_NORTH;
    case Edge::South:
      return GDK_WINDOW_EDGE_SOUTH;
    case Edge::East:
      return GDK_WINDOW_EDGE_EAST;
    case Edge::West:
      return GDK_WINDOW_EDGE_WEST;
    case Edge::NorthEast:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case Edge::NorthWest:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case Edge::SouthEast:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    case Edge::SouthWest:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

Rect scaled(const GdkRectangle& r, int scale) {
  return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

}  // namespace

GtkWindowImpl::GtkWindowImpl(GtkPlatform& platform, std::string label, GtkWidget* window, WebKitWebView* view,
                             std::string token)
    : platform_(platform),
      label_(std::move(label)),
      window_(GTK_WINDOW(window)),
      view_(view),
      token_(std::move(token)) {}

void GtkWindowImpl::show() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  // The window manager forgets keep-above across unmap/map.
  gtk_window_set_keep_above(window_, always_on_top_);
  apply_input_shape();
}
void GtkWindowImpl::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void GtkWindowImpl::close() { gtk_widget_destroy(GTK_WIDGET(window_)); }
void GtkWindowImpl::focus() { gtk_window_present(window_); }
void GtkWindowImpl::minimize() { gtk_window_iconify(window_); }
void GtkWindowImpl::unminimize() { gtk_window_deiconify(window_); }
void GtkWindowImpl::maximize() { gtk_window_maximize(window_); }
void GtkWindowImpl::unmaximize() { gtk_window_unmaximize(window_); }
bool GtkWindowImpl::is_maximized() const { return gtk_window_is_maximized(window_) != FALSE; }
bool GtkWindowImpl::is_minimized() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
bool GtkWindowImpl::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE; }

void GtkWindowImpl::set_size(LogicalSize size) {
  int w = std::max(1, static_cast<int>(std::lround(size.width)));
  int h = std::max(1, static_cast<int>(std::lround(size.height)));
  // GTK clamps a resize to the minimum-size hint; a requested size below it (the
  // overlay's bar) lowers the hint rather than being silently ignored.
  if (w < min_.width || h < min_.height) min_ = {std::min<double>(w, min_.width), std::min<double>(h, min_.height)};
  size_ = {static_cast<double>(w), static_cast<double>(h)};
  wanted_ = size_;
  rerequests_ = 3;
  apply_size_hints();
  gtk_window_resize(window_, w, h);
}

// GTK drops a resize to the size the window has while the answer to an earlier resize is
// still on its way (it compares with the old size, sends nothing, then takes the earlier
// answer): the bar switched back to full before the window manager answered stayed a bar.
// Whatever answer comes that is not the size last asked for, it is asked for again.
void GtkWindowImpl::configured(int width, int height) {
  if (!wanted_) return;
  if (width == static_cast<int>(wanted_->width) && height == static_cast<int>(wanted_->height)) {
    wanted_.reset();
    return;
  }
  if (rerequests_-- <= 0) {
    wanted_.reset();
    return;
  }
  // Asked again once GTK has taken this answer as the window's size; asked from inside the
  // configure event, GTK would drop it once more.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &GtkWindowImpl::request_wanted_size, g_object_ref(window_), g_object_unref);
}

gboolean GtkWindowImpl::request_wanted_size(gpointer widget) {
  auto* self = static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(widget), "movra-window"));
  if (self == nullptr || !self->wanted_) return G_SOURCE_REMOVE;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window_));
  if (gdk == nullptr) return G_SOURCE_REMOVE;
  const int w = static_cast<int>(self->wanted_->width);
  const int h = static_cast<int>(self->wanted_->height);
  // Straight to the X server: GTK already counts this size as asked for and would not ask
  // again. The answer reaches GTK as an ordinary configure, which sizes the page.
  if (gdk_window_get_width(gdk) != w || gdk_window_get_height(gdk) != h) gdk_window_resize(gdk, w, h);
  return G_SOURCE_REMOVE;
}
void GtkWindowImpl::set_min_size(LogicalSize size) {
  min_ = size;
  apply_size_hints();
}
void GtkWindowImpl::set_position(double x, double y, bool physical) {
  double s = physical ? scale_factor() : 1.0;
  gtk_window_move(window_, static_cast<int>(std::lround(x / s)), static_cast<int>(std::lround(y / s)));
}
void GtkWindowImpl::center() {
  auto monitor = current_monitor();
  if (!monitor) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    return;
  }
  auto size = outer_size();
  const Rect& area = monitor->work_area;
  set_position(area.x + (area.width - size.width) / 2.0, area.y + (area.height - size.height) / 2.0, true);
}
PhysicalSize GtkWindowImpl::outer_size() const {
  int w = 0;
  int h = 0;
  gtk_window_get_size(window_, &w, &h);
  int s = scale();
  return {w * s, h * s};
}
PhysicalPosition GtkWindowImpl::outer_position() const {
  int x = 0;
  int y = 0;
  gtk_window_get_position(window_, &x, &y);
  int s = scale();
  return {x * s, y * s};
}
std::optional<MonitorInfo> GtkWindowImpl::current_monitor() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  int s = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return MonitorInfo{model != nullptr ? model : "", static_cast<double>(s), scaled(geometry, s), scaled(work, s)};
}

void GtkWindowImpl::set_title(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }
void GtkWindowImpl::set_always_on_top(bool on) {
  // GDK never reports the above state back, so it is remembered here.
  always_on_top_ = on;
  gtk_window_set_keep_above(window_, static_cast<gboolean>(on));
}
void GtkWindowImpl::set_skip_taskbar(bool skip) {
  gtk_window_set_skip_taskbar_hint(window_, static_cast<gboolean>(skip));
  gtk_window_set_skip_pager_hint(window_, static_cast<gboolean>(skip));
}
// GTK's own non-resizable mode sizes the window from its content and ignores resize();
// pinning the size hints instead stops the user while the page can still size it.
void GtkWindowImpl::set_resizable(bool resizable) {
  resizable_ = resizable;
  apply_size_hints();
}
void GtkWindowImpl::set_background_color(Rgba c) {
  // WebKitGTK 2.50 draws only the changed parts of a page without acceleration, and over a
  // fully transparent background it draws them without clearing them first: text that
  // changed shows through its replacement and translucent areas darken with every redraw.
  // The faintest non-zero alpha (invisible on any desktop) makes it clear what it redraws.
  if (c.a == 0) c.a = 1;
  GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
  webkit_web_view_set_background_color(view_, &rgba);
}
void GtkWindowImpl::set_ignore_cursor_events(bool ignore) {
  ignore_cursor_ = ignore;
  apply_input_shape();
}

bool GtkWindowImpl::make_tool_window() {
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

void GtkWindowImpl::start_move_drag() {
  int x = 0;
  int y = 0;
  if (!primary_button_down(&x, &y)) return;
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}
void GtkWindowImpl::start_resize_drag(Edge edge) {
  int x = 0;
  int y = 0;
  if (!primary_button_down(&x, &y)) return;
  gtk_window_begin_resize_drag(window_, to_gdk(edge), 1, x, y, GDK_CURRENT_TIME);
}

void GtkWindowImpl::deliver_event(std::string_view name, std::string_view payload_json) {
  // Events carry sign-in tokens and system audio: a page that is not the application's
  // own gets none, whatever it defines as window.__MOVRA__.
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || !platform_.is_app_page(uri)) return;
  nlohmann::json n = std::string(name);
  nlohmann::json p = std::string(payload_json);
  std::string script = "window.__MOVRA__&&window.__MOVRA__._deliver(" + n.dump() + "," + p.dump() + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkWindowImpl::apply_size_hints() {
  GdkGeometry hints{};
  auto pinned = resizable_ ? min_ : size_;
  hints.min_width = static_cast<int>(std::lround(pinned.width));
  hints.min_height = static_cast<int>(std::lround(pinned.height));
  hints.max_width = static_cast<int>(std::lround(size_.width));
  hints.max_height = static_cast<int>(std::lround(size_.height));
  gtk_window_set_geometry_hints(window_, nullptr, &hints,
                                resizable_ ? GDK_HINT_MIN_SIZE : GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void GtkWindowImpl::init_size(LogicalSize size, std::optional<LogicalSize> min, bool resizable) {
  size_ = size;
  if (min) min_ = *min;
  resizable_ = resizable;
  apply_size_hints();
}

void GtkWindowImpl::apply_input_shape() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk == nullptr) return;  // re-applied on realize
  if (ignore_cursor_) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
}

// The page's mousedown reaches us after a round trip; a click that already ended
// must not start a drag, or the window sticks to the pointer.
bool GtkWindowImpl::primary_button_down(int* root_x, int* root_y) const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (pointer == nullptr || gdk == nullptr) return false;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
  if ((mask & GDK_BUTTON1_MASK) == 0) return false;
  gdk_device_get_position(pointer, nullptr, root_x, root_y);
  return true;
}

}  // namespace movra::platform
