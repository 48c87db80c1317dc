// The private application origin, <scheme>://localhost: every page, script and file of the
// front end is answered from the host (the asset table), never from the network.
#include "platform/linux/gtk_platform.h"
#include "platform/page_rules.h"

namespace movra::platform {

void GtkPlatform::register_app_scheme() {
  webkit_web_context_register_uri_scheme(context_, config_.app_scheme.c_str(), &GtkPlatform::on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, config_.app_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.app_scheme.c_str());
}

void GtkPlatform::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  SchemeAnswer answer = scheme_answer(self->callbacks_.serve(path != nullptr ? path : ""));
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace movra::platform
