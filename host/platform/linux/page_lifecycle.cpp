// A window's page from commit to end. When another page commits or the web process ends,
// whatever the page started in the host ends with it. A web process that ends on its own
// (a crash, the memory limit) would leave the window frozen on its last frame: the page
// is reloaded instead (the live session and pending saves come back from local storage),
// and the reloaded page learns why, so it can tell the user.
#include "app/log.h"
#include "platform/linux/gtk_platform.h"

namespace movra::platform {
namespace {

GtkWindowImpl* window_of(WebKitWebView* view) {
  return static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(view), "movra-window"));
}

}  // namespace

bool GtkWindowImpl::note_web_process_end(std::string reason, std::chrono::steady_clock::time_point now) {
  restart_reason_ = std::move(reason);
  return reload_budget_.allow(now);
}

void GtkPlatform::connect_page_lifecycle(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(&GtkPlatform::on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkPlatform::on_web_process_terminated), this);
}

void GtkPlatform::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  GtkWindowImpl* window = window_of(view);
  if (event != WEBKIT_LOAD_COMMITTED || window == nullptr || !self->callbacks_.on_page_left) return;
  self->callbacks_.on_page_left(window->label());
}

void GtkPlatform::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  GtkWindowImpl* window = window_of(view);
  if (window == nullptr) return;
  const std::string label = window->label();
  if (self->callbacks_.on_page_left) self->callbacks_.on_page_left(label);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    log::host()->info("the web process of window `{}` was ended by the host", label);
    return;
  }
  const bool memory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
  const char* why = memory ? "went over its memory limit" : "crashed";
  if (!window->note_web_process_end(memory ? "memory" : "crashed", std::chrono::steady_clock::now())) {
    log::host()->error("the web process of window `{}` {} again; the page keeps ending it and is not reloaded", label,
                       why);
    return;
  }
  log::host()->error("the web process of window `{}` {}; reloading the page", label, why);
  webkit_web_view_reload(view);
}

}  // namespace movra::platform
