// Where the application's pages may go and what they may use. A window stays on the
// application's pages: a link or script that leads elsewhere opens the user's browser for
// http and https and goes nowhere otherwise; new windows are never opened by a page. Files
// the pages make are downloaded.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/linux/download_file.h"
#include "platform/linux/gtk_platform.h"
#include "platform/page_rules.h"

namespace movra::platform {
namespace {

// A download lands in the user's downloads folder (else home) under its suggested name,
// numbered "name (2).pdf", "name (3).pdf", … rather than over an earlier file, in a file
// made for it here (create_download_file: never through a planted link).
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer /*data*/) {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::filesystem::path dir = special != nullptr ? special : g_get_home_dir();
  auto target = create_download_file(dir, suggested != nullptr ? suggested : "");
  GError* error = nullptr;
  gchar* uri = target ? g_filename_to_uri(target->c_str(), nullptr, &error) : nullptr;
  if (uri == nullptr) {
    g_clear_error(&error);
    std::error_code ec;
    if (target) std::filesystem::remove(*target, ec);
    webkit_download_cancel(download);
    return TRUE;
  }
  // The empty file just made is ours to write.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer /*data*/) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void GtkPlatform::connect_downloads() {
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void GtkPlatform::connect_page_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkPlatform::on_decide_policy), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(&GtkPlatform::on_permission_request), this);
}

gboolean GtkPlatform::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;  // responses: WebKit's own handling
  auto* self = static_cast<GtkPlatform*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view uri = uri_text != nullptr ? uri_text : "";

  const NavigationRequest request{
      .uri = uri,
      .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
  };
  switch (decide_navigation(request, self->origin())) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::Download:
      webkit_policy_decision_download(decision);
      break;
    case NavigationVerdict::OpenInBrowser:
      webkit_policy_decision_ignore(decision);
      (void)self->spawn_detached({"xdg-open", std::string(uri)});
      break;
    case NavigationVerdict::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

gboolean GtkPlatform::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // The microphone is for the application's own pages only.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && uri != nullptr && self->is_app_page(uri)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace movra::platform
