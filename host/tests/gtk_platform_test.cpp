// The GTK backend against a real X server (run under xvfb-run by CTest).
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace movra::platform {
namespace {

class GtkBackend : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    Callbacks callbacks;
    callbacks.on_message = [](Window&, std::string_view, std::string_view, const Reply& reply) {
      reply(fail("not used"));
    };
    callbacks.serve = [](std::string_view path) -> Result<Resource> {
      return Resource{"<html><title>t</title>" + std::string(path) + "</html>", "text/html", ""};
    };
    Config config{.app_name = "movra-test",
                  .version = "0",
                  .data_dir = ::testing::TempDir() + "movra-gtk-test",
                  .app_scheme = "movra-app",
                  .bridge_script = "window.__label = __MOVRA_LABEL__;"};
    auto created = create_platform(config, callbacks);
    ASSERT_TRUE(created.ok()) << created.error();
    platform = std::move(*created).release();
  }
  static Platform* platform;
};
Platform* GtkBackend::platform = nullptr;

Window* make(const char* label) {
  WindowOptions o;
  o.label = label;
  o.url = "/desktop";
  o.visible = false;
  o.min_size = LogicalSize{480, 320};
  auto w = GtkBackend::platform->create_window(o);
  EXPECT_TRUE(w.ok()) << w.error();
  return w.ok() ? *w : nullptr;
}

TEST_F(GtkBackend, ToolWindowStyleChangesOnlyOnce) {
  Window* w = make("tool");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->make_tool_window());
  EXPECT_FALSE(w->make_tool_window());
  w->close();
}

TEST_F(GtkBackend, CaptureExclusionIsReportedUnavailable) {
  Window* w = make("protected");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->exclude_from_capture());
  w->close();
}

TEST_F(GtkBackend, RefusesDuplicateLabelsAndForeignUrls) {
  Window* w = make("dup");
  ASSERT_TRUE(w);
  WindowOptions o;
  o.label = "dup";
  EXPECT_FALSE(platform->create_window(o).ok());
  o.label = "web";
  o.url = "https://evil.example/";
  EXPECT_FALSE(platform->create_window(o).ok());
  w->close();
  EXPECT_EQ(platform->find_window("dup"), nullptr);
}

}  // namespace
}  // namespace movra::platform
