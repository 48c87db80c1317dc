#pragma once
// The rules every backend applies to its pages, kept free of any toolkit so both the GTK
// and the WebView2 backends decide the same way.
#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/platform.h"

namespace movra::platform {

// The addresses the user's own handlers may be given: http(s), mailto and tel. Anything else
// (a file path, another program's scheme) would start a program of the page's choosing.
bool is_external_url(std::string_view url);

// The bridge script for one window: "__MOVRA_LABEL__", "__MOVRA_TOKEN__" and
// "__MOVRA_ORIGIN__" replaced by the window's label, its token and the application origin
// (as JavaScript string literals).
std::string window_script(std::string script, std::string_view label, std::string_view token, std::string_view origin);

// What happens to a navigation a page (or a link in it) starts.
enum class NavigationVerdict {
  Allow,          // an application page, or an empty/srcdoc frame of one
  Download,       // a file the page made itself (a blob of the application origin)
  OpenInBrowser,  // a web address: refused here, opened in the user's browser
  Refuse,         // anything else goes nowhere
};

struct NavigationRequest {
  std::string_view uri;
  bool new_window = false;    // the page asked for a window of its own
  bool link_clicked = false;  // the user followed a link (not a script or a frame load)
};

// A window stays on the application's pages; new windows are never opened by a page.
NavigationVerdict decide_navigation(const NavigationRequest& request, std::string_view app_origin);

// The answer of the private origin to one request, as every backend sends it.
struct SchemeAnswer {
  int status = 200;
  std::string reason;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type included
};
SchemeAnswer scheme_answer(Result<Resource> resource);

// Whether a page whose web process ended on its own may be reloaded: not when it keeps
// ending (more than three times within a minute), as the page itself may bring it down.
class ReloadBudget {
 public:
  bool allow(std::chrono::steady_clock::time_point now);

 private:
  std::deque<std::chrono::steady_clock::time_point> ends_;
};

}  // namespace movra::platform
