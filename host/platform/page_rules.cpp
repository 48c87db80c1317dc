#include "platform/page_rules.h"

#include <nlohmann/json.hpp>

namespace movra::platform {
namespace {

constexpr std::string_view kBlobPrefix = "blob:";

bool is_web_url(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

// Documents that inherit the origin of the page that made them (empty and srcdoc frames).
bool is_local_document(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

}  // namespace

std::string window_script(std::string script, std::string_view label, std::string_view token, std::string_view origin) {
  auto replace_all = [&script](std::string_view from, std::string_view value) {
    const std::string to = nlohmann::json(value).dump();
    for (auto pos = script.find(from); pos != std::string::npos; pos = script.find(from, pos + to.size()))
      script.replace(pos, from.size(), to);
  };
  replace_all("__MOVRA_LABEL__", label);
  replace_all("__MOVRA_TOKEN__", token);
  replace_all("__MOVRA_ORIGIN__", origin);
  return script;
}

bool is_external_url(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"})
    if (url.starts_with(scheme)) return true;
  return false;
}

NavigationVerdict decide_navigation(const NavigationRequest& request, std::string_view app_origin) {
  const std::string_view uri = request.uri;
  if (!request.new_window && (is_page_of(uri, app_origin) || is_local_document(uri))) return NavigationVerdict::Allow;
  // A file the page made itself (an exported session) is saved, never shown in place of the
  // page, and only from a link the user follows: a frame or script that loads a blob saves
  // nothing.
  if (!request.new_window && request.link_clicked && uri.starts_with(kBlobPrefix) &&
      is_page_of(uri.substr(kBlobPrefix.size()), app_origin))
    return NavigationVerdict::Download;
  return is_web_url(uri) ? NavigationVerdict::OpenInBrowser : NavigationVerdict::Refuse;
}

SchemeAnswer scheme_answer(Result<Resource> resource) {
  SchemeAnswer answer;
  if (resource) {
    answer.reason = "OK";
    answer.content_type = std::move(resource->content_type);
    answer.body = std::move(resource->body);
  } else {
    answer.status = 404;
    answer.reason = "Not Found";
    answer.content_type = "text/plain";
    answer.body = resource.error();
  }
  // fetch() only sees a Content-Type that is also among the headers.
  answer.headers.emplace_back("Content-Type", answer.content_type);
  answer.headers.emplace_back("Cache-Control", "no-cache");
  if (resource && !resource->content_security_policy.empty())
    answer.headers.emplace_back("Content-Security-Policy", std::move(resource->content_security_policy));
  return answer;
}

bool ReloadBudget::allow(std::chrono::steady_clock::time_point now) {
  constexpr std::size_t kMaxEnds = 3;
  constexpr auto kWindow = std::chrono::minutes(1);
  while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
  ends_.push_back(now);
  return ends_.size() <= kMaxEnds;
}

}  // namespace movra::platform
