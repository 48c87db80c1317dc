// X11 grab of the primary monitor: XRandR names the monitor, MIT-SHM copies its
// rectangle of the root window in one round trip (XGetImage takes ~60 ms for
// 1920x1080, and is what a server without MIT-SHM leaves).
//
// Xlib is shared with GTK's thread: XInitThreads runs before the first Xlib call of the
// process (the GTK backend calls it before gtk_init; here it is ensured once more for
// programs without GTK), and the grab's own connection is used under one mutex.
//
// The connection and one shared-memory segment stay open between grabs. A fresh
// 8 MB segment costs ~20 ms of page faults on these machines (the server
// zero-fills and maps its pages, we map them again to read them); an attached
// segment with mapped pages is copied into in a fraction of that. The kept state
// is invisible to callers: a changed DISPLAY, a vanished server, a different
// monitor size or an X error simply start afresh on the next grab.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "screen/linux/x11_grab.h"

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

void prepare_xlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    g_previous_handler = XSetErrorHandler(on_x_error);
  });
}

// Windows moved off the screen take a moment to go (the window manager moves its frame).
constexpr auto kVacateDeadline = std::chrono::milliseconds(250);
constexpr auto kVacatePoll = std::chrono::milliseconds(2);
// What they covered is drawn again by the windows below and by a compositing manager,
// each in one burst: the burst is over once the screen has been still this long...
constexpr auto kRepaintQuiet = std::chrono::milliseconds(3);
// ...and nobody is waited for longer than this: a window below that is busy or has nothing
// to draw, or a compositing manager that drew before the grab looked (one 60 Hz frame).
constexpr auto kRepaintDeadline = std::chrono::milliseconds(30);
constexpr auto kCompositorFrame = std::chrono::milliseconds(17);

enum class Redraw { by_server, by_compositor, by_windows_below };

class ScopedTrap {
 public:
  explicit ScopedTrap(Display* display) : trap_{display, 0}, outer_(t_trap) { t_trap = &trap_; }
  ~ScopedTrap() {
    if (outer_ != nullptr && outer_->error_code == 0) outer_->error_code = trap_.error_code;
    t_trap = outer_;
  }
  ScopedTrap(const ScopedTrap&) = delete;
  ScopedTrap& operator=(const ScopedTrap&) = delete;
  int error_code() const { return trap_.error_code; }

 private:
  ErrorTrap trap_;
  ErrorTrap* outer_;
};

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
// process dies mid-capture.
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
    if (reinterpret_cast<std::intptr_t>(address) == -1)
      return fail(std::string("shmat failed: ") + std::strerror(errno));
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

// A segment attached on the server side of the kept connection.
struct Attachment {
  std::shared_ptr<ShmSegment> segment;
  XShmSegmentInfo info{};
};

class X11Grabber {
 public:
  Result<BgrxFrame> grab(const ScreenshotOptions& options);

 private:
  StepResult<> connect();
  Result<BgrxFrame> grab_shm(const Rect& rect);
  Result<BgrxFrame> grab_plain(const Rect& rect);
  std::vector<Rect> wait_until_vacated(const std::vector<std::uint64_t>& windows, const Rect& rect);
  Redraw redrawn_by(const std::vector<Rect>& vacated, const std::vector<Window>& own);
  void wait_for_redraw(const std::vector<Rect>& vacated, Damage damage, std::chrono::milliseconds deadline);
  Window top_level(Window window);
  bool connection_alive() const;
  void disconnect();
  Result<Attachment> attach(std::size_t bytes);
  void release(const Attachment& attachment);
  void detach(Attachment attachment);

  Display* display_ = nullptr;
  std::string display_name_;
  bool shm_ = false;            // the server offers MIT-SHM and it has worked
  int damage_event_base_ = -1;  // the server's DAMAGE extension, or -1
  std::optional<Attachment> kept_;
};

Result<BgrxFrame> X11Grabber::grab(const ScreenshotOptions& options) {
  if (auto connected = connect(); !connected) return fail(connected.error());
  Display* d = display_;
  ScopedTrap trap(d);
  const Rect rect = primary_monitor(d, RootWindow(d, DefaultScreen(d)));
  if (rect.width <= 0 || rect.height <= 0) return fail("Invalid screen size");
  std::vector<std::uint64_t> windows = options.vacated_windows;
  // Watching starts before the windows go, so that no redraw of what they covered is missed.
  const Window root = RootWindow(d, DefaultScreen(d));
  const bool hiding = options.hide_windows || !windows.empty();
  const Damage damage = hiding && damage_event_base_ >= 0 ? XDamageCreate(d, root, XDamageReportRawRectangles) : 0;
  if (options.hide_windows) {
    auto hidden = options.hide_windows();
    windows.insert(windows.end(), hidden.begin(), hidden.end());
  }
  if (!windows.empty()) {
    std::vector<Window> own(windows.begin(), windows.end());
    const auto vacated = wait_until_vacated(windows, rect);
    const Redraw redraw = redrawn_by(vacated, own);
    if (redraw != Redraw::by_server) {
      // What was drawn until the windows were gone is the server's own filling-in (and
      // whatever came before): the drawing waited for comes after it.
      while (damage != 0 && XPending(d) > 0) {
        XEvent stale{};
        XNextEvent(d, &stale);
      }
      wait_for_redraw(vacated, damage, redraw == Redraw::by_compositor ? kCompositorFrame : kRepaintDeadline);
    }
  }
  if (damage != 0) {
    XDamageDestroy(d, damage);
    XSync(d, True);  // drops the events still queued for it
  }
  if (shm_) {
    auto frame = grab_shm(rect);
    if (frame || display_ == nullptr) return frame;
    // A server that offers MIT-SHM but cannot attach our segment (another host or IPC
    // namespace): the plain request from now on.
    shm_ = false;
  }
  return grab_plain(rect);
}

Window X11Grabber::top_level(Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  for (int depth = 0; depth < 16; ++depth) {
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
  return window;
}

// Returns the rectangles the windows' frames covered on the monitor.
std::vector<Rect> X11Grabber::wait_until_vacated(const std::vector<std::uint64_t>& windows, const Rect& rect) {
  ScopedTrap trap(display_);
  // The window manager's frame moves, not the client window inside it.
  std::vector<Window> frames;
  std::vector<Rect> covered_rects;
  for (std::uint64_t id : windows) {
    Window frame = top_level(static_cast<Window>(id));
    XWindowAttributes a{};
    if (frame == 0 || XGetWindowAttributes(display_, frame, &a) == 0) continue;
    frames.push_back(frame);
    covered_rects.push_back({a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width});
  }
  const auto deadline = std::chrono::steady_clock::now() + kVacateDeadline;
  for (;;) {
    bool covered = false;
    for (Window frame : frames) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display_, frame, &a) == 0 || a.map_state != IsViewable) continue;
      covered = covered || (a.x < rect.x + rect.width && a.x + a.width > rect.x && a.y < rect.y + rect.height &&
                            a.y + a.height > rect.y);
    }
    if (!covered || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kVacatePoll);
  }
  return covered_rects;
}

bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Who draws what the windows uncovered: a compositing manager, other windows below them,
// or, over the bare root window, the X server, which has filled it with the background by
// the time it answered that the windows are gone.
Redraw X11Grabber::redrawn_by(const std::vector<Rect>& vacated, const std::vector<Window>& own) {
  ScopedTrap trap(display_);
  const int screen = DefaultScreen(display_);
  const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
  if (XGetSelectionOwner(display_, XInternAtom(display_, selection.c_str(), False)) != 0) return Redraw::by_compositor;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, RootWindow(display_, screen), &root, &parent, &children, &count) == 0)
    return Redraw::by_windows_below;
  bool below = false;
  for (unsigned i = 0; i < count && !below; ++i) {
    if (std::find(own.begin(), own.end(), children[i]) != own.end()) continue;
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_, children[i], &a) == 0 || a.map_state != IsViewable || a.c_class == InputOnly)
      continue;
    const Rect r{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
    below = std::any_of(vacated.begin(), vacated.end(), [&](const Rect& v) { return overlaps(v, r); });
  }
  if (children != nullptr) XFree(children);
  return below ? Redraw::by_windows_below : Redraw::by_server;
}

// Waits until what the windows covered has been drawn again: the DAMAGE extension
// reports every drawing on the screen, and the redraw is over once the vacated area has
// had none for a moment. Without the extension, the deadline is all there is.
void X11Grabber::wait_for_redraw(const std::vector<Rect>& vacated, Damage damage, std::chrono::milliseconds longest) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + longest;
  std::optional<Clock::time_point> last_draw;
  for (;;) {
    while (damage != 0 && XPending(display_) > 0) {
      XEvent event{};
      XNextEvent(display_, &event);
      if (event.type != damage_event_base_ + XDamageNotify) continue;
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      const Rect area{notify.area.x, notify.area.y, notify.area.width, notify.area.height};
      if (std::any_of(vacated.begin(), vacated.end(), [&](const Rect& v) { return overlaps(v, area); }))
        last_draw = Clock::now();
    }
    const auto now = Clock::now();
    if (now >= deadline || (last_draw && now - *last_draw >= kRepaintQuiet)) return;
    const auto until = last_draw ? std::min(deadline, *last_draw + kRepaintQuiet) : deadline;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(wait));
  }
}

Result<BgrxFrame> X11Grabber::grab_shm(const Rect& rect) {
  Display* d = display_;
  ScopedTrap trap(d);
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  XShmSegmentInfo unused{};
  std::unique_ptr<XImage, ImageDestroyer> image(
      XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, nullptr,
                      &unused, static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height)));
  if (!image) return fail("XShmCreateImage failed");
  if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
    return fail("XShmCreateImage failed: unsupported " + std::to_string(image->bits_per_pixel) + "-bit pixel format");
  }

  auto attached = attach(static_cast<std::size_t>(image->bytes_per_line) * image->height);
  if (!attached) return fail(attached.error());
  Attachment attachment = std::move(attached.value());
  image->obdata = reinterpret_cast<char*>(&attachment.info);
  image->data = attachment.segment->address();
  const bool grabbed = XShmGetImage(d, root, image.get(), rect.x, rect.y, AllPlanes) != 0;
  const int width = image->width;
  const int height = image->height;
  const auto stride = static_cast<std::size_t>(image->bytes_per_line);
  image->data = nullptr;  // the segment owns the pixels, not XDestroyImage
  release(attachment);
  if (!grabbed || trap.error_code() != 0) {
    disconnect();  // start from a clean connection next time
    return fail("XShmGetImage failed");
  }
  const std::span<const std::uint8_t> pixels(reinterpret_cast<const std::uint8_t*>(attachment.segment->address()),
                                             stride * static_cast<std::size_t>(height));
  return BgrxFrame{width, height, stride, pixels, attachment.segment};
}

// One request that carries the pixels in the reply: slower, but any server answers it.
Result<BgrxFrame> X11Grabber::grab_plain(const Rect& rect) {
  Display* d = display_;
  ScopedTrap trap(d);
  std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(d, RootWindow(d, DefaultScreen(d)), rect.x, rect.y,
                                                          static_cast<unsigned>(rect.width),
                                                          static_cast<unsigned>(rect.height), AllPlanes, ZPixmap));
  if (!image || trap.error_code() != 0) {
    disconnect();
    return fail("XGetImage failed");
  }
  if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst)
    return fail("XGetImage failed: unsupported " + std::to_string(image->bits_per_pixel) + "-bit pixel format");
  const auto stride = static_cast<std::size_t>(image->bytes_per_line);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image->data);
  std::vector<std::uint8_t> copy(bytes, bytes + stride * static_cast<std::size_t>(image->height));
  return BgrxFrame::from_vector(image->width, image->height, stride, std::move(copy));
}

StepResult<> X11Grabber::connect() {
  const char* name = XDisplayName(nullptr);
  const std::string wanted = name != nullptr ? name : "";
  if (display_ != nullptr && (wanted != display_name_ || !connection_alive())) disconnect();
  if (display_ != nullptr) return success;

  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return fail("XOpenDisplay failed: cannot open display \"" + wanted + "\"");
  shm_ = XShmQueryExtension(d) != 0;
  int damage_error_base = 0;
  if (XDamageQueryExtension(d, &damage_event_base_, &damage_error_base) == 0) damage_event_base_ = -1;
  display_ = d;
  display_name_ = wanted;
  return success;
}

// Any Xlib call on a connection whose server has gone would end in Xlib's fatal
// I/O error handler, so a hang-up is detected on the socket before using it.
bool X11Grabber::connection_alive() const {
  pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
  if (poll(&pfd, 1, 0) < 0) return false;
  if ((pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
  if ((pfd.revents & POLLIN) != 0) {
    char byte = 0;
    return recv(pfd.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
  }
  return true;
}

void X11Grabber::disconnect() {
  if (display_ == nullptr) return;
  if (connection_alive()) {
    // Closing the connection also detaches the server side of the kept segment.
    XCloseDisplay(display_);
  } else {
    // XCloseDisplay would write to the dead socket and hit the fatal I/O error
    // path; give the descriptor back and leave Xlib's bookkeeping behind.
    close(ConnectionNumber(display_));
  }
  display_ = nullptr;
  kept_.reset();
}

// The kept segment when it fits and no earlier frame is still being encoded from
// it (use_count() == 1: frames only ever drop references, and new ones are handed
// out under the grab mutex), else a fresh one that may become the kept one.
Result<Attachment> X11Grabber::attach(std::size_t bytes) {
  if (kept_ && kept_->segment.use_count() == 1 && kept_->segment->size() == bytes) return *kept_;

  Attachment fresh;
  fresh.segment = std::make_shared<ShmSegment>();
  if (auto created = fresh.segment->create(bytes); !created) return fail(created.error());
  fresh.info.shmid = fresh.segment->id();
  fresh.info.shmaddr = fresh.segment->address();
  fresh.info.readOnly = False;
  ScopedTrap trap(display_);
  const bool attached = XShmAttach(display_, &fresh.info) != 0;
  XSync(display_, False);
  fresh.segment->mark_removed();
  if (!attached || trap.error_code() != 0) return fail("XShmAttach failed");

  if (!kept_ || kept_->segment.use_count() == 1) {
    if (kept_) detach(*std::exchange(kept_, std::nullopt));
    kept_ = fresh;
  }
  return fresh;
}

// After a grab: the kept segment stays attached, a temporary one is detached.
void X11Grabber::release(const Attachment& attachment) {
  if (kept_ && kept_->segment == attachment.segment) return;
  detach(attachment);
}

void X11Grabber::detach(Attachment attachment) {
  XShmDetach(display_, &attachment.info);
  XSync(display_, False);
}

// One grab at a time: the kept connection is not shareable, and overlapping
// grabs on separate connections corrupted the heap about every other run
// (libXext/libXrandr keep per-extension display lists whose lookups are not
// fully locked). The JPEG encoding after the grab still runs in parallel.
std::mutex& grab_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

// Never destroyed: a task-pool thread may still grab while the process exits.
X11Grabber& grabber() {
  static auto* g = new X11Grabber;
  return *g;
}

}  // namespace

Result<BgrxFrame> x11_grab_primary_display(const ScreenshotOptions& options) {
  prepare_xlib();
  std::lock_guard serial(grab_mutex());
  return grabber().grab(options);
}

}  // namespace movra::capture
