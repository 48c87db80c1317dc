// Where the application's pages may go and what they may use. A window stays on the
// application's pages: a link or script that leads elsewhere opens the user's browser for
// http and https and goes nowhere otherwise; new windows are never opened by a page.
#include <string_view>

#include "platform/linux/gtk_platform.h"

namespace movra::platform {
namespace {

bool is_web_url(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

// Documents that inherit the origin of the page that made them (empty and srcdoc frames).
bool is_local_document(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

}  // namespace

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

  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (self->is_app_page(uri) || is_local_document(uri))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (is_web_url(uri)) (void)self->open_url(std::string(uri));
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
