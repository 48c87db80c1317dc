// A window's page against a stand-in runtime: how calls reach the host and go back, which
// pages may call or be called, where pages may go, what the private origin answers and
// what a page may use.
#include <nlohmann/json.hpp>

#include "fake_webview2.h"
#include "platform/windows/webview_host.h"

namespace movra::platform::win {
namespace {

using namespace wv2;  // NOLINT(google-build-using-namespace): the ABI's names

constexpr const char* kOrigin = "movra-app://localhost";

struct Call {
  std::string page_url, message;
  Reply reply;
};

class WebViewAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    PageSite site;
    site.origin = kOrigin;
    site.script = "bridge for label=main token=secret";
    site.on_message = [this](std::string_view page_url, std::string_view message, Reply reply) {
      calls.push_back({std::string(page_url), std::string(message), std::move(reply)});
    };
    site.serve = [this](std::string_view path) -> Result<Resource> {
      served.emplace_back(path);
      if (path == "/desktop") return Resource{"<html>", "text/html", "default-src 'self'"};
      return fail("no asset at " + std::string(path));
    };
    site.on_page_left = [this] { ++pages_left; };
    site.open_outside = [this](const std::string& url) { opened.push_back(url); };
    host = std::make_unique<WebViewHost>(std::move(site));
    ASSERT_TRUE(
        SUCCEEDED(host->attach(environment.get(), nullptr, std::string(kOrigin) + "/desktop", RECT{0, 0, 80, 60})));
    ASSERT_EQ(environment->controllers.size(), 1U);
    controller = environment->controllers.front();
    page = controller->webview;
    page->source = std::string(kOrigin) + "/desktop";
  }

  void send(const std::string& source, const std::string& text) {
    page->raise(page->web_message, fake::make<fake::WebMessageArgs>(source, text));
  }

  ComPtr<fake::Environment> environment = fake::make<fake::Environment>();
  ComPtr<fake::Controller> controller;
  ComPtr<fake::WebView> page;
  std::unique_ptr<WebViewHost> host;
  std::vector<Call> calls;
  std::vector<std::string> served, opened;
  int pages_left = 0;
};

TEST_F(WebViewAdapter, LoadsTheAppAfterTheBridgeIsInPlace) {
  EXPECT_EQ(page->scripts, std::vector<std::string>{"bridge for label=main token=secret"});
  EXPECT_EQ(page->navigations, std::vector<std::string>{"movra-app://localhost/desktop"});
  EXPECT_EQ(page->filters, std::vector<std::string>{"movra-app://localhost/*"});
  EXPECT_EQ(controller->bounds.right, 80);
  EXPECT_TRUE(page->settings->values["IsWebMessageEnabled"]);
  EXPECT_FALSE(page->settings->values["AreHostObjectsAllowed"]);
  EXPECT_FALSE(page->settings->values["AreDevToolsEnabled"]);
}

TEST_F(WebViewAdapter, CallsGoToTheHostAndTheAnswerBackToTheSamePage) {
  send("movra-app://localhost/desktop", R"({"id":7,"cmd":"app:version","args":{},"token":"secret"})");
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].page_url, "movra-app://localhost/desktop");
  EXPECT_EQ(calls[0].message, R"({"id":7,"cmd":"app:version","args":{},"token":"secret"})");
  calls[0].reply(nlohmann::json("1.0.40"));
  send("movra-app://localhost/desktop", R"({"id":8,"cmd":"x","token":"secret"})");
  calls[1].reply(fail("command `x` not found"));
  ASSERT_EQ(page->posted.size(), 2U);
  EXPECT_EQ(nlohmann::json::parse(page->posted[0]), (nlohmann::json{{"id", 7}, {"ok", true}, {"value", "1.0.40"}}));
  EXPECT_EQ(nlohmann::json::parse(page->posted[1]),
            (nlohmann::json{{"id", 8}, {"ok", false}, {"error", "command `x` not found"}}));
}

TEST_F(WebViewAdapter, OnlyTheApplicationsPagesReachTheHostOrHearFromIt) {
  // Messages from other pages, and ones that are not bridge calls, go nowhere.
  for (const char* source : {"https://example.com/", "movra-app://localhost.evil/desktop", "about:blank", ""})
    send(source, R"({"id":1,"cmd":"app:version","token":"secret"})");
  send("movra-app://localhost/desktop", R"({"cmd":"app:version"})");  // no id: nothing to answer
  send("movra-app://localhost/desktop", "not json");
  EXPECT_TRUE(calls.empty());

  // An answer whose page was replaced meanwhile is dropped, as is one to a foreign page.
  send("movra-app://localhost/desktop", R"({"id":2,"cmd":"slow","token":"secret"})");
  send("movra-app://localhost/desktop", R"({"id":3,"cmd":"slow","token":"secret"})");
  ASSERT_EQ(calls.size(), 2U);
  page->raise(page->content_loading, fake::make<fake::ContentLoadingArgs>());
  EXPECT_EQ(pages_left, 1);
  calls[0].reply(nlohmann::json(nullptr));
  EXPECT_TRUE(page->posted.empty());

  host->deliver_event("movra://resized", R"({"width":1})");
  ASSERT_EQ(page->posted.size(), 1U);
  EXPECT_EQ(nlohmann::json::parse(page->posted[0]),
            (nlohmann::json{{"event", "movra://resized"}, {"payload", R"({"width":1})"}}));
  page->source = "https://example.com/";
  host->deliver_event("deep-link-url", R"("movra://auth?code=1")");
  EXPECT_EQ(page->posted.size(), 1U);

  // A window that closed before its answer came gets none (and nothing crashes).
  send("https://example.com/", "{}");
  page->source = "movra-app://localhost/desktop";
  send("movra-app://localhost/desktop", R"({"id":4,"cmd":"slow","token":"secret"})");
  host.reset();
  EXPECT_TRUE(controller->closed);
  calls.back().reply(nlohmann::json(1));
  EXPECT_EQ(page->posted.size(), 1U);
}

TEST_F(WebViewAdapter, PagesStayOnTheApplication) {
  struct Case {
    const char* uri;
    bool user;
    bool cancelled;
    bool opened_outside;
  };
  const Case cases[] = {
      {"movra-app://localhost/desktop?overlay=overlay", false, false, false},
      {"about:blank", false, false, false},
      {"https://example.com/help", true, true, true},
      {"movra-app://localhost.evil/", true, true, false},
      {"file:///C:/Windows/win.ini", true, true, false},
      {"blob:movra-app://localhost/1", true, false, false},  // a download the runtime saves
      {"blob:movra-app://localhost/1", false, true, false},
  };
  for (const auto& c : cases) {
    for (auto* handler : {&page->navigation_starting, &page->frame_navigation_starting}) {
      opened.clear();
      auto args = fake::make<fake::NavigationStartingArgs>(c.uri, c.user);
      page->raise(*handler, args);
      EXPECT_EQ(args->cancel != FALSE, c.cancelled) << c.uri;
      EXPECT_EQ(opened, c.opened_outside ? std::vector<std::string>{c.uri} : std::vector<std::string>{}) << c.uri;
    }
  }
  // No page opens a window of its own: web addresses go to the browser, the rest nowhere.
  for (auto [uri, outside] :
       {std::pair{"https://example.com/", true}, std::pair{"movra-app://localhost/desktop", false}}) {
    opened.clear();
    auto args = fake::make<fake::NewWindowArgs>(uri);
    page->raise(page->new_window, args);
    EXPECT_TRUE(args->handled) << uri;
    EXPECT_EQ(opened.size(), outside ? 1U : 0U) << uri;
  }
}

TEST_F(WebViewAdapter, ThePrivateOriginIsAnsweredFromTheAssets) {
  auto page_args = fake::make<fake::ResourceArgs>("movra-app://localhost/desktop?overlay=overlay#top");
  page->raise(page->resource, page_args);
  auto missing_args = fake::make<fake::ResourceArgs>("movra-app://localhost/nope.js");
  page->raise(page->resource, missing_args);
  page->raise(page->resource, fake::make<fake::ResourceArgs>("https://example.com/desktop"));  // not ours

  EXPECT_EQ(served, (std::vector<std::string>{"/desktop", "/nope.js"}));
  ASSERT_EQ(environment->responses.size(), 2U);
  const auto& ok = environment->responses[0];
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "<html>");
  EXPECT_EQ(ok->headers,
            "Content-Type: text/html\r\nCache-Control: no-cache\r\nContent-Security-Policy: default-src 'self'\r\n");
  EXPECT_TRUE(page_args->response);
  const auto& missing = environment->responses[1];
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "no asset at /nope.js");
  EXPECT_TRUE(missing_args->response);
}

TEST_F(WebViewAdapter, OnlyTheApplicationGetsTheMicrophone) {
  struct Case {
    const char* uri;
    PermissionKind kind;
    PermissionState state;
  };
  const Case cases[] = {
      {"movra-app://localhost/desktop", kPermissionMicrophone, kPermissionAllow},
      {"movra-app://localhost", kPermissionMicrophone, kPermissionAllow},
      {"https://example.com/", kPermissionMicrophone, kPermissionDeny},
      {"movra-app://localhost/desktop", static_cast<PermissionKind>(2), kPermissionDeny},  // camera
      {"movra-app://localhost/desktop", static_cast<PermissionKind>(3), kPermissionDeny},  // geolocation
  };
  for (const auto& c : cases) {
    auto args = fake::make<fake::PermissionArgs>(c.uri, c.kind);
    page->raise(page->permission, args);
    EXPECT_EQ(args->state, c.state) << c.uri << " kind " << c.kind;
  }
}

TEST_F(WebViewAdapter, AnEndedPageIsReloadedWithItsReasonUntilItKeepsEnding) {
  page->raise(page->process_failed, fake::make<fake::ProcessFailedArgs>(kRenderProcessExited, kReasonOutOfMemory));
  EXPECT_EQ(pages_left, 1);
  EXPECT_EQ(page->reloads, 1);
  EXPECT_EQ(host->take_restart_reason(), std::optional<std::string>("memory"));
  EXPECT_EQ(host->take_restart_reason(), std::nullopt);  // told once

  page->raise(page->process_failed, fake::make<fake::ProcessFailedArgs>(kRenderProcessExited, kReasonUnexpected));
  page->raise(page->process_failed, fake::make<fake::ProcessFailedArgs>(kRenderProcessExited, kReasonUnexpected));
  EXPECT_EQ(page->reloads, 3);
  page->raise(page->process_failed, fake::make<fake::ProcessFailedArgs>(kRenderProcessExited, kReasonUnexpected));
  EXPECT_EQ(page->reloads, 3);  // the fourth end within a minute: the page brings it down
  EXPECT_EQ(host->take_restart_reason(), std::optional<std::string>("crashed"));

  // An unresponsive page is left alone; nothing of it has ended.
  page->raise(page->process_failed, fake::make<fake::ProcessFailedArgs>(kRenderProcessUnresponsive, kReasonUnexpected));
  EXPECT_EQ(pages_left, 4);
}

}  // namespace
}  // namespace movra::platform::win
