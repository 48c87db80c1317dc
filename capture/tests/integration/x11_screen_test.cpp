// Screen capture against a private Xvfb: what is drawn on the primary monitor
// comes back in the JPEG, and nothing is leaked on any path.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "screen/screen_capture.h"
#include "testing/processes.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>

namespace movra::capture {
namespace {

using testing::PrivateXvfb;

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t p = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[p], rgb[p + 1], rgb[p + 2]};
  }
};

Decoded decode(const std::string& url) {
  Decoded out;
  EXPECT_EQ(url.rfind(kJpegDataUrlPrefix, 0), 0U);
  const auto jpeg = base64_decode(std::string_view(url).substr(kJpegDataUrlPrefix.size()));
  if (!jpeg) return out;
  tjhandle decoder = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(decoder, jpeg->data(), jpeg->size(), &out.width, &out.height, &subsampling, &colourspace) ==
      0) {
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    tjDecompress2(decoder, jpeg->data(), jpeg->size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB, 0);
  }
  tjDestroy(decoder);
  return out;
}

bool near_colour(std::array<int, 3> got, std::array<int, 3> want) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(got[c] - want[c]) > 6) return false;
  }
  return true;
}

constexpr std::array<int, 3> kBlue = {0, 0, 255};
constexpr std::array<int, 3> kRed = {255, 0, 0};

// Paints straight onto the root window of the test's own connection.
void paint(const std::string& display_name, unsigned long pixel, int x, int y, unsigned width, unsigned height) {
  Display* d = XOpenDisplay(display_name.c_str());
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  GC gc = XCreateGC(d, root, 0, nullptr);
  XSetForeground(d, gc, pixel);
  XFillRectangle(d, root, gc, x, y, width, height);
  XFreeGC(d, gc);
  XSync(d, False);
  XCloseDisplay(d);
}

class X11Screen : public ::testing::Test {
 protected:
  void start_server(const std::string& screen, const std::vector<std::string>& extra = {}) {
    if (!testing::program_available("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    std::string why;
    xvfb_ = PrivateXvfb::start(screen, &why, extra);
    ASSERT_TRUE(xvfb_.has_value()) << why;
  }
  std::optional<PrivateXvfb> xvfb_;
};

TEST_F(X11Screen, BlueAreaReadsBackBlue) {
  start_server("1920x1080x24");
  if (IsSkipped()) return;
  paint(xvfb_->display(), 0x0000FF, 0, 0, 1920, 1080);

  const auto frame = grab_primary_display();
  ASSERT_TRUE(frame.ok()) << frame.error();
  EXPECT_EQ(frame->width, 1920);
  EXPECT_EQ(frame->height, 1080);
  const std::uint8_t* px = frame->pixels.data() + 540 * frame->stride + 960 * 4;
  EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), (std::array<int, 3>{255, 0, 0})) << "B, G, R in memory";

  const auto url = capture_screenshot();
  ASSERT_TRUE(url.ok()) << url.error();
  const Decoded image = decode(url.value());
  EXPECT_EQ(image.width, 1280);
  EXPECT_EQ(image.height, 720);
  EXPECT_TRUE(near_colour(image.at(640, 360), kBlue));
  EXPECT_TRUE(near_colour(image.at(0, 0), kBlue));
}

TEST_F(X11Screen, AServerWithoutSharedMemoryIsReadWithGetImage) {
  start_server("1920x1080x24", {"-extension", "MIT-SHM"});
  if (IsSkipped()) return;
  paint(xvfb_->display(), 0x0000FF, 0, 0, 1920, 1080);
  for (int i = 0; i < 2; ++i) {  // the connection is kept: the second grab takes the same road
    const auto url = capture_screenshot();
    ASSERT_TRUE(url.ok()) << url.error();
    const Decoded image = decode(url.value());
    EXPECT_EQ(image.width, 1280);
    EXPECT_TRUE(near_colour(image.at(640, 360), kBlue));
  }
}

TEST_F(X11Screen, VacatedWindowsAreWaitedForAndNotInThePicture) {
  start_server("1920x1080x24");
  if (IsSkipped()) return;
  // Blue as the root's background: the server itself repaints what a window uncovers.
  Display* d = XOpenDisplay(xvfb_->display().c_str());
  ASSERT_NE(d, nullptr);
  XSetWindowBackground(d, DefaultRootWindow(d), 0x0000FF);
  XClearWindow(d, DefaultRootWindow(d));
  // A red window over the middle, as the application's overlay would be.
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = 0xFF0000;
  const Window overlay = XCreateWindow(d, DefaultRootWindow(d), 560, 240, 800, 600, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(d, overlay);
  XSync(d, False);
  ASSERT_TRUE(near_colour(decode(capture_screenshot().value()).at(640, 360), kRed));

  // The owner moves it away a moment after asking for the picture (its event loop is busy).
  std::thread owner([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    XMoveWindow(d, overlay, -900, -700);
    XSync(d, False);
  });
  ScreenshotOptions options;
  options.vacated_windows = {overlay};
  const auto url = capture_screenshot(options);
  owner.join();
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_TRUE(near_colour(decode(url.value()).at(640, 360), kBlue));
  XCloseDisplay(d);
}

// The application's own windows are hidden by the grab's request, and a window below them
// draws what they uncovered only when it gets to it: the picture waits for that drawing,
// so it holds neither the hidden window nor the stale pixels it left behind.
TEST_F(X11Screen, HiddenWindowsAreNotInThePictureAndWhatTheyCoveredIsRedrawn) {
  start_server("1920x1080x24");
  if (IsSkipped()) return;
  Display* d = XOpenDisplay(xvfb_->display().c_str());
  ASSERT_NE(d, nullptr);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixmap = None;  // the server leaves its pixels alone: only its client draws them
  attrs.event_mask = ExposureMask;
  const Window below = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect | CWBackPixmap | CWEventMask, &attrs);
  XMapWindow(d, below);
  GC gc = XCreateGC(d, below, 0, nullptr);
  XSetForeground(d, gc, 0x0000FF);
  XFillRectangle(d, below, gc, 0, 0, 1920, 1080);
  XSetWindowAttributes top_attrs{};
  top_attrs.override_redirect = True;
  top_attrs.background_pixel = 0xFF0000;
  const Window overlay = XCreateWindow(d, DefaultRootWindow(d), 560, 240, 800, 600, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &top_attrs);
  XMapRaised(d, overlay);
  XSync(d, False);
  XSelectInput(d, below, ExposureMask);
  XSync(d, True);  // the first exposures are drawn already
  ASSERT_TRUE(near_colour(decode(capture_screenshot().value()).at(640, 360), kRed));

  // The window below is a busy client: it draws what was exposed a while after hearing of it.
  std::atomic<bool> stop{false};
  std::thread client([&] {
    while (!stop) {
      while (XPending(d) > 0) {
        XEvent event{};
        XNextEvent(d, &event);
        if (event.type != Expose) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
        XFillRectangle(d, below, gc, event.xexpose.x, event.xexpose.y, static_cast<unsigned>(event.xexpose.width),
                       static_cast<unsigned>(event.xexpose.height));
        XSync(d, False);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ScreenshotOptions options;
  // The client's connection belongs to its thread: the owner of the overlay has its own.
  Display* owner = XOpenDisplay(xvfb_->display().c_str());
  ASSERT_NE(owner, nullptr);
  options.hide_windows = [&]() -> std::vector<std::uint64_t> {
    XUnmapWindow(owner, overlay);
    XSync(owner, False);
    return {overlay};
  };
  const auto url = capture_screenshot(options);
  stop = true;
  client.join();
  XCloseDisplay(owner);
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_TRUE(near_colour(decode(url.value()).at(640, 360), kBlue));
  XFreeGC(d, gc);
  XCloseDisplay(d);
}

struct MonitorCase {
  const char* name;
  const char* left;
  const char* right;
  std::array<int, 3> colour;
};

class X11TwoMonitors : public X11Screen, public ::testing::WithParamInterface<MonitorCase> {};

INSTANTIATE_TEST_SUITE_P(Primary, X11TwoMonitors,
                         ::testing::Values(MonitorCase{"Right", "LEFT", "*RIGHT", kBlue},
                                           MonitorCase{"Left", "*LEFT", "RIGHT", kRed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(X11TwoMonitors, OnlyThePrimaryMonitorIsCaptured) {
  if (!testing::program_available("xrandr")) GTEST_SKIP() << "xrandr is not installed";
  start_server("1920x1080x24");
  if (IsSkipped()) return;
  paint(xvfb_->display(), 0xFF0000, 0, 0, 960, 1080);    // left half red
  paint(xvfb_->display(), 0x0000FF, 960, 0, 960, 1080);  // right half blue
  // First the single monitor, so that the second grab must notice the new layout.
  const auto whole = capture_screenshot();
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(decode(whole.value()).width, 1280);
  ASSERT_EQ(
      testing::run_program({"xrandr", "--setmonitor", GetParam().left, "960/254x1080/286+0+0", "none"}, xvfb_->env())
          .exit_code,
      0);
  ASSERT_EQ(testing::run_program({"xrandr", "--setmonitor", GetParam().right, "960/254x1080/286+960+0", "screen"},
                                 xvfb_->env())
                .exit_code,
            0);

  const auto url = capture_screenshot();
  ASSERT_TRUE(url.ok()) << url.error();
  const Decoded image = decode(url.value());
  EXPECT_EQ(image.width, 960);
  EXPECT_EQ(image.height, 1080);
  for (const auto& [x, y] : {std::pair{0, 0}, {480, 540}, {959, 1079}}) {
    EXPECT_TRUE(near_colour(image.at(x, y), GetParam().colour)) << x << "," << y;
  }
}

TEST_F(X11Screen, OnePixelHighDisplayIsCapturedAsA1280x1Strip) {
  start_server("3000x1x24");
  if (IsSkipped()) return;
  paint(xvfb_->display(), 0x0000FF, 0, 0, 3000, 1);
  const auto url = capture_screenshot();
  ASSERT_TRUE(url.ok()) << url.error();
  const Decoded image = decode(url.value());
  EXPECT_EQ(image.width, 1280);
  EXPECT_EQ(image.height, 1);
  EXPECT_TRUE(near_colour(image.at(640, 0), kBlue));
}

TEST_F(X11Screen, UnreachableServerIsAnErrorText) {
  setenv("DISPLAY", ":4093", 1);
  const auto url = capture_screenshot();
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), "XOpenDisplay failed: cannot open display \":4093\"");
}

TEST_F(X11Screen, ServerThatWentAwayBetweenGrabsIsAnErrorNotAnExit) {
  start_server("1920x1080x24");
  if (IsSkipped()) return;
  const std::string display = xvfb_->display();
  ASSERT_TRUE(capture_screenshot().ok());
  xvfb_.reset();
  setenv("DISPLAY", display.c_str(), 1);
  const auto url = capture_screenshot();
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), "XOpenDisplay failed: cannot open display \"" + display + "\"");
}

TEST_F(X11Screen, RepeatedAndOverlappingCapturesLeakNoSegmentOrDescriptor) {
  start_server("1920x1080x24");
  if (IsSkipped()) return;
  ASSERT_TRUE(capture_screenshot().ok());  // warm-up: lazily opened library files
  const int fds = testing::open_fd_count();
  const int segments = testing::shm_segment_count();

  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        if (!capture_screenshot().ok()) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(testing::open_fd_count(), fds);
  EXPECT_EQ(testing::shm_segment_count(), segments);
}

}  // namespace
}  // namespace movra::capture
