#pragma once
// GTK3 + WebKitGTK 4.1 backend. One web context and one website-data manager for every
// window (shared local storage and cookies); one user-content manager per view so a
// script message tells which window sent it. The concerns live in their own files:
// gtk_window.cpp (a window), gtk_platform.cpp (windows and the loop), app_scheme.cpp (the
// private origin), page_policy.cpp (where pages may go and what they may use),
// automation.cpp (WebDriver).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "platform/linux/gtk_window.h"
#include "platform/platform.h"

namespace movra::platform {

class GtkPlatform final : public Platform {
 public:
  GtkPlatform(Config config, Callbacks callbacks);
  ~GtkPlatform() override;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  Result<Window*> create_window(const WindowOptions& options) override;
  Window* find_window(std::string_view label) override;
  std::optional<Rect> displays() const override;
  std::vector<Window*> windows() override;
  int run() override;
  void quit(int exit_code) override;
  void post(std::function<void()> work) override;
  Result<Unit> open_url(const std::string& url) override;
  Result<Unit> spawn_detached(const std::vector<std::string>& argv) override;
  Result<Unit> relaunch(const std::vector<std::string>& args) override;
  std::string app_url(std::string_view path) const override { return origin() + std::string(path); }
  CaptureCloak hide_for_capture() override;
  void restore_after_capture(const CaptureCloak& cloak) override;

  // The application origin: "<scheme>://localhost", or the development server's.
  std::string origin() const;
  bool is_app_page(std::string_view uri) const { return is_page_of(uri, origin()); }

 private:
  // app_scheme.cpp
  void register_app_scheme();
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  // page_policy.cpp
  void connect_page_policy(WebKitWebView* view);
  void connect_downloads();
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);
  // page_lifecycle.cpp
  void connect_page_lifecycle(WebKitWebView* view);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
  // automation.cpp
  void enable_automation();
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer data);
  // gtk_platform.cpp
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer data);
  static void on_realize(GtkWidget* widget, gpointer data);
  static void on_destroy(GtkWidget* widget, gpointer data);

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

}  // namespace movra::platform
