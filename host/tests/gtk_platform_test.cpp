// The GTK backend against a real X server (run under xvfb-run by CTest).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/linux/gtk_window.h"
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

// Takes the X server's answers to every request made so far, then runs the loop until the
// window has the size or a second has passed; answers its size.
PhysicalSize settle(Window* w, PhysicalSize want) {
  gint64 end = g_get_monotonic_time() + G_USEC_PER_SEC;
  for (;;) {
    gdk_display_sync(gdk_display_get_default());
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    auto size = w->outer_size();
    if ((size.width == want.width && size.height == want.height) || g_get_monotonic_time() > end) return size;
    g_usleep(5000);
  }
}

struct ResizeCase {
  const char* name;
  LogicalSize first, second;  // asked one after the other, before the first is answered
};

class Resizes : public GtkBackend, public ::testing::WithParamInterface<ResizeCase> {};

// The second size is asked for after GTK has sent the first to the X server and before the
// answer is read: what a mode switched twice in quick succession does on a loaded machine.
TEST_P(Resizes, TheLastSizeAskedForWins) {
  const auto& c = GetParam();
  WindowOptions o;
  o.label = c.name;
  o.url = "/desktop";
  o.resizable = false;
  o.size = {1040, 560};
  o.min_size = LogicalSize{480, 320};
  auto created = platform->create_window(o);
  ASSERT_TRUE(created.ok()) << created.error();
  Window* w = *created;
  ASSERT_EQ(settle(w, {1040, 560}).width, 1040);
  auto* gtk = dynamic_cast<GtkWindowImpl*>(w)->gtk();
  w->set_size(c.first);
  gtk_container_check_resize(GTK_CONTAINER(gtk));  // what the next frame's layout does
  w->set_size(c.second);
  gtk_container_check_resize(GTK_CONTAINER(gtk));
  PhysicalSize want{static_cast<int>(c.second.width), static_cast<int>(c.second.height)};
  auto got = settle(w, want);
  EXPECT_EQ(got.width, want.width) << c.name;
  EXPECT_EQ(got.height, want.height) << c.name;
  w->close();
}

INSTANTIATE_TEST_SUITE_P(Modes, Resizes,
                         ::testing::Values(ResizeCase{"coding_then_back_to_full", {600, 420}, {1040, 560}},
                                           ResizeCase{"bar_then_back_to_full", {380, 64}, {1040, 560}},
                                           ResizeCase{"coding_then_bar", {600, 420}, {380, 64}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace movra::platform
