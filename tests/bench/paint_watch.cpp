// Watches a rectangle of the screen until text in the benchmark's colour (pure green) shows
// there, and says when on the system clock, which a page also reads through Date.now().
//   movra-paint-watch X Y WIDTH HEIGHT [TIMEOUT_MS]
// Prints "READY" once it watches a rectangle free of green, then "SEEN <ms since the epoch>"
// (the end of the grab that found it), or "TIMEOUT".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Enough pixels for a thin glyph such as "_" at the probe's 44 px, few enough for one letter.
constexpr int kMinGreenPixels = 12;

int green_pixels(const XImage* img) {
  int count = 0;
  for (int y = 0; y < img->height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(img->data) + static_cast<long>(y) * img->bytes_per_line;
    for (int x = 0; x < img->width; ++x) {
      const unsigned char* p = row + x * 4;  // B, G, R, X
      if (p[1] > 200 && p[0] < 90 && p[2] < 90) ++count;
    }
  }
  return count;
}

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: movra-paint-watch X Y WIDTH HEIGHT [TIMEOUT_MS]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "movra-paint-watch: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const int screen_w = DisplayWidth(display, screen);
  const int screen_h = DisplayHeight(display, screen);
  const int x = std::clamp(std::atoi(argv[1]), 0, screen_w - 1);
  const int y = std::clamp(std::atoi(argv[2]), 0, screen_h - 1);
  const int w = std::clamp(std::atoi(argv[3]), 1, screen_w - x);
  const int h = std::clamp(std::atoi(argv[4]), 1, screen_h - y);
  const auto timeout = std::chrono::milliseconds(argc > 5 ? std::atoi(argv[5]) : 10000);

  XShmSegmentInfo shm{};
  XImage* img =
      XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                      ZPixmap, nullptr, &shm, static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (img == nullptr || img->bits_per_pixel != 32) {
    std::fprintf(stderr, "movra-paint-watch: needs a 32-bit shared-memory image\n");
    return 1;
  }
  shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
  shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(display, &shm);
  XSync(display, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach

  auto grab = [&] { return XShmGetImage(display, RootWindow(display, screen), img, x, y, AllPlanes) != 0; };
  int status = 1;
  const auto start = std::chrono::steady_clock::now();
  // The rectangle must be clear first, or the paint being waited for cannot be told apart.
  while (grab() && green_pixels(img) >= kMinGreenPixels) {
    if (std::chrono::steady_clock::now() - start > timeout) {
      std::printf("TIMEOUT\n");
      return 1;
    }
    usleep(1000);
  }
  std::printf("READY\n");
  std::fflush(stdout);
  while (std::chrono::steady_clock::now() - start < timeout) {
    if (!grab()) break;
    if (green_pixels(img) >= kMinGreenPixels) {
      std::printf("SEEN %.3f\n", epoch_ms());
      status = 0;
      break;
    }
    usleep(200);
  }
  if (status != 0) std::printf("TIMEOUT\n");
  std::fflush(stdout);
  XShmDetach(display, &shm);
  shmdt(shm.shmaddr);
  img->data = nullptr;  // the segment is not the image's to free
  XDestroyImage(img);
  XCloseDisplay(display);
  return status;
}
