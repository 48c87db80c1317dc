// X11 grab of the primary monitor: XRandR names the monitor, MIT-SHM copies its
// rectangle of the root window in one round trip (XGetImage takes ~60 ms for
// 1920x1080, XShmGetImage under 1 ms).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "screen/screen_capture.h"

namespace movra::capture {
namespace {

// Xlib reports protocol errors through one process-wide handler whose default
// exits the process. Ours records errors of the display being grabbed on this
// thread and passes everything else (GDK's own display, say) to the handler
// that was installed before.
struct ErrorTrap {
  Display* display = nullptr;
  int error_code = 0;
};
thread_local ErrorTrap* t_trap = nullptr;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  if (t_trap != nullptr && t_trap->display == display) {
    if (t_trap->error_code == 0) t_trap->error_code = event->error_code;
    return 0;
  }
  return g_previous_handler != nullptr ? g_previous_handler(display, event) : 0;
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
}

// One grab at a time in this process. Overlapping grabs, each on its own
// connection, corrupted the heap about every other run (libXext/libXrandr keep
// per-extension display lists whose lookups are not fully locked, and opening and
// closing connections changes them); a grab holds it for about a millisecond, the
// JPEG encoding after it still runs in parallel.
std::mutex& x11_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

class ScopedTrap {
 public:
  explicit ScopedTrap(Display* display) : trap_{display, 0} { t_trap = &trap_; }
  ~ScopedTrap() { t_trap = nullptr; }
  ScopedTrap(const ScopedTrap&) = delete;
  ScopedTrap& operator=(const ScopedTrap&) = delete;
  int error_code() const { return trap_.error_code; }

 private:
  ErrorTrap trap_;
};

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct ImageDestroyer {
  // XDestroyImage is a macro; for MIT-SHM images it frees the structure only.
  void operator()(XImage* image) const { XDestroyImage(image); }
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The primary monitor, else the first one (Xvfb flags none as primary), else the
// whole root window when RandR is missing; clipped to the root so that the grab
// can never ask for pixels outside it.
Rect primary_monitor(Display* display, Window root) {
  XWindowAttributes root_attrs{};
  XGetWindowAttributes(display, root, &root_attrs);
  Rect rect{0, 0, root_attrs.width, root_attrs.height};

  int event_base = 0;
  int error_base = 0;
  if (XRRQueryExtension(display, &event_base, &error_base) != 0) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (monitors != nullptr && count > 0) {
      const XRRMonitorInfo* chosen = &monitors[0];
      for (int i = 0; i < count; ++i) {
        if (monitors[i].primary != 0) chosen = &monitors[i];
      }
      rect = {chosen->x, chosen->y, chosen->width, chosen->height};
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
  }
  const int x0 = std::clamp(rect.x, 0, root_attrs.width);
  const int y0 = std::clamp(rect.y, 0, root_attrs.height);
  const int x1 = std::clamp(rect.x + rect.width, 0, root_attrs.width);
  const int y1 = std::clamp(rect.y + rect.height, 0, root_attrs.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// The client side of a shared-memory segment. It is marked for removal as soon as
// the server has attached it, so it disappears with the last detach even if the
// process dies mid-capture (Linux still lets the server attach it again later).
class ShmSegment {
 public:
  ShmSegment() = default;
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;
  ~ShmSegment() {
    if (address_ != nullptr) shmdt(address_);
    if (id_ >= 0 && !removed_) shmctl(id_, IPC_RMID, nullptr);
  }

  StepResult<> create(std::size_t bytes) {
    id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id_ < 0) return fail(std::string("shmget failed: ") + std::strerror(errno));
    void* address = shmat(id_, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) return fail(std::string("shmat failed: ") + std::strerror(errno));
    address_ = address;
    size_ = bytes;
    return success;
  }
  void mark_removed() {
    if (!removed_) shmctl(id_, IPC_RMID, nullptr);
    removed_ = true;
  }
  int id() const { return id_; }
  std::size_t size() const { return size_; }
  char* address() const { return static_cast<char*>(address_); }

 private:
  int id_ = -1;
  void* address_ = nullptr;
  std::size_t size_ = 0;
  bool removed_ = false;
};

// A fresh 8 MB segment costs ~20 ms of page faults on this kind of machine (the
// server zero-fills its pages, we fault them in again to read them); a segment
// whose pages are already mapped is copied into in well under a millisecond. So
// the last segment is kept for the next grab of the same size, unless a caller
// is still encoding from it. Only touched under x11_mutex(); holders elsewhere
// can only drop references, so use_count() == 1 means nobody else has it.
std::shared_ptr<ShmSegment>& cached_segment() {
  static auto* cache = new std::shared_ptr<ShmSegment>;
  return *cache;
}

Result<std::shared_ptr<ShmSegment>> acquire_segment(std::size_t bytes) {
  auto& cache = cached_segment();
  if (cache && cache.use_count() == 1 && cache->size() == bytes) return cache;
  auto fresh = std::make_shared<ShmSegment>();
  if (auto created = fresh->create(bytes); !created) return fail(created.error());
  if (!cache || cache.use_count() == 1) cache = fresh;
  return fresh;
}

}  // namespace

Result<BgrxFrame> grab_primary_display() {
  install_error_handler();
  std::lock_guard serial(x11_mutex());
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    const char* name = XDisplayName(nullptr);
    return fail(std::string("XOpenDisplay failed: cannot open display \"") + (name != nullptr ? name : "") + "\"");
  }
  Display* d = display.get();
  ScopedTrap trap(d);
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);

  const Rect rect = primary_monitor(d, root);
  if (rect.width <= 0 || rect.height <= 0) return fail("Invalid screen size");
  if (XShmQueryExtension(d) == 0) return fail("XShmQueryExtension failed");

  XShmSegmentInfo info{};
  std::unique_ptr<XImage, ImageDestroyer> image(
      XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, nullptr,
                      &info, static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height)));
  if (!image) return fail("XShmCreateImage failed");
  if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
    return fail("XShmCreateImage failed: unsupported " + std::to_string(image->bits_per_pixel) + "-bit pixel format");
  }

  auto acquired = acquire_segment(static_cast<std::size_t>(image->bytes_per_line) * image->height);
  if (!acquired) return fail(acquired.error());
  std::shared_ptr<ShmSegment> segment = std::move(acquired.value());
  info.shmid = segment->id();
  info.shmaddr = image->data = segment->address();
  info.readOnly = False;
  const bool attached = XShmAttach(d, &info) != 0;
  XSync(d, False);
  segment->mark_removed();
  if (!attached || trap.error_code() != 0) {
    image->data = nullptr;
    return fail("XShmAttach failed");
  }

  const bool grabbed = XShmGetImage(d, root, image.get(), rect.x, rect.y, AllPlanes) != 0;
  XShmDetach(d, &info);
  XSync(d, False);
  const int width = image->width;
  const int height = image->height;
  const auto stride = static_cast<std::size_t>(image->bytes_per_line);
  image->data = nullptr;  // the segment owns the pixels, not XDestroyImage
  if (!grabbed || trap.error_code() != 0) return fail("XShmGetImage failed");

  const std::span<const std::uint8_t> pixels(reinterpret_cast<const std::uint8_t*>(segment->address()),
                                             stride * static_cast<std::size_t>(height));
  return BgrxFrame{width, height, stride, pixels, segment};
}

}  // namespace movra::capture
