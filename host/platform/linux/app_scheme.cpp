// The private application origin, <scheme>://localhost: every page, script and file of the
// front end is answered from the host (the asset table), never from the network.
#include "platform/linux/gtk_platform.h"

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
  auto resource = self->callbacks_.serve(path != nullptr ? path : "");
  int status = resource ? 200 : 404;
  std::string body;
  if (resource) {
    body = std::move(resource->body);
  } else {
    body = resource.error();
  }
  std::string type = resource ? resource->content_type : "text/plain";

  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // fetch() only sees a Content-Type that is also among the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  if (resource && !resource->content_security_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", resource->content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace movra::platform
