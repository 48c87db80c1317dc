// WebKitWebDriver drives the real windows in end-to-end tests (only with --automation).
#include "platform/linux/gtk_platform.h"

namespace movra::platform {

void GtkPlatform::enable_automation() {
  webkit_web_context_set_automation_allowed(context_, TRUE);
  g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkPlatform::on_automation_started), this);
}

void GtkPlatform::on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                        gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->config_.app_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkPlatform::on_automation_create_view), self);
}

// WebDriver asks for a browsing context to drive: hand it the main window first, then
// extra windows of its own.
WebKitWebView* GtkPlatform::on_automation_create_view(WebKitAutomationSession* /*session*/, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  auto main = self->windows_.find(self->config_.main_label);
  if (main != self->windows_.end() && !self->automation_handed_main_) {
    self->automation_handed_main_ = true;
    return main->second->view();
  }
  WindowOptions o;
  o.label = "automation-" + std::to_string(++self->automation_windows_);
  o.url = self->config_.start_page;
  auto w = self->create_window(o);
  return w ? static_cast<GtkWindowImpl*>(*w)->view() : nullptr;
}

}  // namespace movra::platform
