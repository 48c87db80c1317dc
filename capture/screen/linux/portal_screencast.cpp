// The portal conversation runs on the calling task-pool thread with a main context of its
// own (the portal's answers come as Response signals of request objects), and the one
// frame is read with a PipeWire loop of its own on the same thread; nothing is kept
// between grabs except the restore token in its file.
#include "screen/linux/portal_screencast.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>

#include "screen/pixel_order.h"

namespace movra::capture {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBus = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
// The first grab may wait for the user to pick a screen in the desktop's dialog.
constexpr auto kAnswerDeadline = std::chrono::seconds(60);
constexpr auto kFrameDeadline = std::chrono::seconds(5);
constexpr guint32 kMonitor = 1;
constexpr guint32 kCursorHidden = 1;
constexpr guint32 kPersistUntilRevoked = 2;
constexpr std::string_view kCancelled = ": cancelled by the user";

std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

std::atomic<unsigned> g_tokens{0};

// One thread's conversation with the portal: calls that answer through a request object.
class Portal {
 public:
  Portal(GDBusConnection* bus) : bus_(bus), context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~Portal() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    g_object_unref(bus_);
  }
  Portal(const Portal&) = delete;
  Portal& operator=(const Portal&) = delete;

  GDBusConnection* bus() const { return bus_; }

  static std::string token() { return "movra" + std::to_string(getpid()) + "_" + std::to_string(++g_tokens); }

  // Calls `method` with parameters made for a fresh handle token and waits for the
  // request's Response: its results, or the step's error text.
  Result<GVariant*> request(const char* interface, const char* step, const char* method,
                            const std::function<GVariant*(const char* token)>& parameters) {
    const std::string handle_token = token();
    std::string sender = g_dbus_connection_get_unique_name(bus_) + 1;
    std::replace(sender.begin(), sender.end(), '.', '_');
    const std::string path = std::string(kPath) + "/request/" + sender + "/" + handle_token;

    struct Answer {
      bool done = false;
      guint32 response = 2;
      GVariant* results = nullptr;
    } answer;
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus_, kBus, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
          auto* a = static_cast<Answer*>(data);
          g_variant_get(parameters, "(u@a{sv})", &a->response, &a->results);
          a->done = true;
        },
        &answer, nullptr);
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, kBus, kPath, interface, method, parameters(handle_token.c_str()),
                                    G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription);
      return fail(std::string(step) + ": " + take_error(error));
    }
    g_variant_unref(reply);
    const bool answered = wait([&] { return answer.done; }, Clock::now() + kAnswerDeadline);
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    if (!answered) return fail(std::string(step) + ": the desktop did not answer");
    if (answer.response != 0) {
      if (answer.results != nullptr) g_variant_unref(answer.results);
      return fail(std::string(step) + (answer.response == 1 ? std::string(kCancelled) : ": refused by the desktop"));
    }
    return answer.results;
  }

  bool wait(const std::function<bool()>& done, Clock::time_point deadline) {
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      // Wakes at least every 100 ms to look at the clock.
      GSource* tick = g_timeout_source_new(100);
      g_source_set_callback(
          tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(tick, context_);
      g_main_context_iteration(context_, TRUE);
      g_source_destroy(tick);
      g_source_unref(tick);
    }
    return true;
  }

 private:
  GDBusConnection* bus_;
  GMainContext* context_;
};

GVariant* vardict(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : entries) g_variant_builder_add(&b, "{sv}", key, value);
  return g_variant_builder_end(&b);
}

std::string read_token(const std::string& file) {
  if (file.empty()) return {};
  std::ifstream in(file);
  std::string token;
  std::getline(in, token);
  return token;
}

// The token lets this user's Movra copy the screen without asking again: readable by this
// user alone, from its first byte on.
void write_token(const std::string& file, const std::string& token) {
  if (file.empty() || token.empty()) return;
  const std::string partial = file + ".new";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = token + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  std::error_code ignored;
  if (written)
    std::filesystem::rename(partial, file, ignored);
  else
    std::filesystem::remove(partial, ignored);
}

// ---- One frame of a PipeWire stream ----

struct FrameReader {
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_video_info_raw format{};
  bool have_format = false;
  std::optional<Result<BgrxFrame>> outcome;
};

std::optional<PixelOrder> order_of(spa_video_format format) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
      return PixelOrder::bgrx;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
      return PixelOrder::rgbx;
    case SPA_VIDEO_FORMAT_xRGB:
    case SPA_VIDEO_FORMAT_ARGB:
      return PixelOrder::xrgb;
    case SPA_VIDEO_FORMAT_xBGR:
    case SPA_VIDEO_FORMAT_ABGR:
      return PixelOrder::xbgr;
    default:
      return std::nullopt;
  }
}

void on_param_changed(void* data, uint32_t id, const spa_pod* param) {
  auto* reader = static_cast<FrameReader*>(data);
  if (param == nullptr || id != SPA_PARAM_Format) return;
  if (spa_format_video_raw_parse(param, &reader->format) < 0) return;
  reader->have_format = true;
  // Buffers we can read in place: memory the stream maps for us.
  std::uint8_t buffer[512];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(
      spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
                                 SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
  pw_stream_update_params(reader->stream, params, 1);
}

void on_process(void* data) {
  auto* reader = static_cast<FrameReader*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(reader->stream);
  if (buffer == nullptr) return;
  const spa_data& d = buffer->buffer->datas[0];
  const bool usable = !reader->outcome && reader->have_format && d.data != nullptr && d.chunk != nullptr &&
                      d.chunk->size > 0 && (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0;
  if (usable) {
    const auto order = order_of(reader->format.format);
    const int width = static_cast<int>(reader->format.size.width);
    const int height = static_cast<int>(reader->format.size.height);
    const std::size_t stride =
        d.chunk->stride > 0 ? static_cast<std::size_t>(d.chunk->stride) : static_cast<std::size_t>(width) * 4;
    const auto* bytes = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset;
    const std::size_t needed =
        stride * static_cast<std::size_t>(height > 0 ? height - 1 : 0) + static_cast<std::size_t>(width) * 4;
    if (!order) {
      reader->outcome = Result<BgrxFrame>(fail("ScreenCast: the stream's pixel format is not supported"));
    } else if (width <= 0 || height <= 0 || d.chunk->size < needed) {
      reader->outcome = Result<BgrxFrame>(fail("Invalid screen size"));
    } else {
      reader->outcome = to_bgrx(*order, width, height, stride, std::span(bytes, needed));
    }
    pw_main_loop_quit(reader->loop);
  }
  pw_stream_queue_buffer(reader->stream, buffer);
}

void on_state_changed(void* data, pw_stream_state /*old*/, pw_stream_state state, const char* error) {
  auto* reader = static_cast<FrameReader*>(data);
  if (state != PW_STREAM_STATE_ERROR || reader->outcome) return;
  reader->outcome = Result<BgrxFrame>(fail(std::string("ScreenCast: ") + (error != nullptr ? error : "stream error")));
  pw_main_loop_quit(reader->loop);
}

Result<BgrxFrame> read_one_frame(int fd, uint32_t node) {
  static std::once_flag init;
  std::call_once(init, [] { pw_init(nullptr, nullptr); });
  FrameReader reader;
  reader.loop = pw_main_loop_new(nullptr);
  pw_context* context = pw_context_new(pw_main_loop_get_loop(reader.loop), nullptr, 0);
  pw_core* core = context != nullptr ? pw_context_connect_fd(context, fd, nullptr, 0) : nullptr;
  if (core == nullptr) {
    if (context != nullptr)
      pw_context_destroy(context);
    else
      close(fd);
    pw_main_loop_destroy(reader.loop);
    return fail("ScreenCast: could not connect to PipeWire");
  }
  reader.stream = pw_stream_new(core, "movra-screenshot",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                  PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = on_state_changed;
    e.param_changed = on_param_changed;
    e.process = on_process;
    return e;
  }();
  pw_stream_add_listener(reader.stream, &reader.listener, &events, &reader);

  std::uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  spa_rectangle min_size = SPA_RECTANGLE(1, 1);
  spa_rectangle default_size = SPA_RECTANGLE(1920, 1080);
  spa_rectangle max_size = SPA_RECTANGLE(16384, 16384);
  spa_fraction no_rate = SPA_FRACTION(0, 1);
  spa_fraction min_rate = SPA_FRACTION(0, 1);
  spa_fraction default_rate = SPA_FRACTION(30, 1);
  spa_fraction max_rate = SPA_FRACTION(1000, 1);
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB,
                             SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&default_size, &min_size, &max_size),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&no_rate), SPA_FORMAT_VIDEO_maxFramerate,
      SPA_POD_CHOICE_RANGE_Fraction(&default_rate, &min_rate, &max_rate)));
  const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
  if (pw_stream_connect(reader.stream, PW_DIRECTION_INPUT, node, flags, params, 1) < 0)
    reader.outcome = Result<BgrxFrame>(fail("ScreenCast: could not open the screen's stream"));

  if (!reader.outcome) {
    // A frame comes when the compositor draws one; a screen that never changes still sends its first.
    spa_source* timer = pw_loop_add_timer(
        pw_main_loop_get_loop(reader.loop),
        [](void* data, uint64_t) {
          auto* r = static_cast<FrameReader*>(data);
          if (!r->outcome) r->outcome = Result<BgrxFrame>(fail("ScreenCast: no frame came from the screen's stream"));
          pw_main_loop_quit(r->loop);
        },
        &reader);
    timespec timeout{std::chrono::duration_cast<std::chrono::seconds>(kFrameDeadline).count(), 0};
    pw_loop_update_timer(pw_main_loop_get_loop(reader.loop), timer, &timeout, nullptr, false);
    pw_main_loop_run(reader.loop);
  }
  pw_stream_destroy(reader.stream);
  pw_core_disconnect(core);
  pw_context_destroy(context);
  pw_main_loop_destroy(reader.loop);
  return std::move(*reader.outcome);
}

// ---- The portals ----

Result<BgrxFrame> grab_screencast(Portal& portal, const std::string& token_file) {
  const std::string session_token = Portal::token();
  auto created = portal.request(kScreenCast, "ScreenCast", "CreateSession", [&](const char* token) {
    return g_variant_new("(@a{sv})", vardict({{"handle_token", g_variant_new_string(token)},
                                              {"session_handle_token", g_variant_new_string(session_token.c_str())}}));
  });
  if (!created) return fail(created.error());
  // A string in the documented interface, an object path in some versions.
  std::string session;
  if (GVariant* handle = g_variant_lookup_value(*created, "session_handle", nullptr)) {
    if (g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH))
      session = g_variant_get_string(handle, nullptr);
    g_variant_unref(handle);
  }
  g_variant_unref(*created);
  if (session.empty()) return fail("ScreenCast: the desktop gave no session");

  // Whatever happens from here, the session is closed at the end.
  struct Closer {
    GDBusConnection* bus;
    std::string path;
    ~Closer() {
      GVariant* r = g_dbus_connection_call_sync(bus, kBus, path.c_str(), "org.freedesktop.portal.Session", "Close",
                                                nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (r != nullptr) g_variant_unref(r);
    }
  } closer{portal.bus(), session};

  const std::string restore = read_token(token_file);
  auto selected = portal.request(kScreenCast, "ScreenCast", "SelectSources", [&](const char* token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kMonitor));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorHidden));
    g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
    if (!restore.empty())
      g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(restore.c_str()));
    return g_variant_new("(o@a{sv})", session.c_str(), g_variant_builder_end(&options));
  });
  if (!selected) return fail(selected.error());
  g_variant_unref(*selected);

  auto started = portal.request(kScreenCast, "ScreenCast", "Start", [&](const char* token) {
    return g_variant_new("(os@a{sv})", session.c_str(), "", vardict({{"handle_token", g_variant_new_string(token)}}));
  });
  if (!started) return fail(started.error());
  guint32 node = 0;
  bool have_node = false;
  if (GVariant* streams = g_variant_lookup_value(*started, "streams", G_VARIANT_TYPE("a(ua{sv})"))) {
    if (g_variant_n_children(streams) > 0) {
      g_variant_get_child(streams, 0, "(u@a{sv})", &node, nullptr);
      have_node = true;
    }
    g_variant_unref(streams);
  }
  const gchar* next_token = nullptr;
  if (g_variant_lookup(*started, "restore_token", "&s", &next_token)) write_token(token_file, next_token);
  g_variant_unref(*started);
  if (!have_node) return fail("ScreenCast: the desktop gave no screen");

  GUnixFDList* fds = nullptr;
  GError* error = nullptr;
  GVariant* opened = g_dbus_connection_call_with_unix_fd_list_sync(
      portal.bus(), kBus, kPath, kScreenCast, "OpenPipeWireRemote",
      g_variant_new("(o@a{sv})", session.c_str(), vardict({})), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &fds, nullptr, &error);
  if (opened == nullptr) return fail("ScreenCast: " + take_error(error));
  gint index = 0;
  g_variant_get(opened, "(h)", &index);
  g_variant_unref(opened);
  const int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
  if (fds != nullptr) g_object_unref(fds);
  if (fd < 0) return fail("ScreenCast: " + take_error(error));
  return read_one_frame(fd, node);
}

Result<BgrxFrame> grab_screenshot(Portal& portal) {
  auto taken = portal.request(kScreenshot, "Screenshot", "Screenshot", [](const char* token) {
    return g_variant_new(
        "(s@a{sv})", "",
        vardict({{"handle_token", g_variant_new_string(token)}, {"interactive", g_variant_new_boolean(FALSE)}}));
  });
  if (!taken) return fail(taken.error());
  const gchar* uri = nullptr;
  std::string file;
  if (g_variant_lookup(*taken, "uri", "&s", &uri)) {
    if (gchar* path = g_filename_from_uri(uri, nullptr, nullptr)) {
      file = path;
      g_free(path);
    }
  }
  g_variant_unref(*taken);
  if (file.empty()) return fail("Screenshot: the desktop gave no picture");
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), &error);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);  // a copy of the screen is not left lying around
  if (loaded == nullptr) return fail("Screenshot: " + take_error(error));
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  const int width = gdk_pixbuf_get_width(rgba);
  const int height = gdk_pixbuf_get_height(rgba);
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
  const std::size_t size = stride * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * 4;
  BgrxFrame frame = to_bgrx(PixelOrder::rgbx, width, height, stride, std::span(gdk_pixbuf_read_pixels(rgba), size));
  g_object_unref(rgba);
  return frame;
}

bool portal_has(GDBusConnection* bus, const char* interface) {
  GVariant* version = g_dbus_connection_call_sync(bus, kBus, kPath, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (version == nullptr) return false;
  g_variant_unref(version);
  return true;
}

GDBusConnection* session_bus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

}  // namespace

bool portal_capture_available() {
  static const bool available = [] {
    GDBusConnection* bus = session_bus();
    if (bus == nullptr) return false;
    const bool any = portal_has(bus, kScreenCast) || portal_has(bus, kScreenshot);
    g_object_unref(bus);
    return any;
  }();
  return available;
}

Result<BgrxFrame> grab_through_portal(const std::string& restore_token_file) {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return fail("ScreenCast: no session bus to reach the desktop portal");
  Portal portal(bus);
  const bool screenshot = portal_has(bus, kScreenshot);
  if (portal_has(bus, kScreenCast)) {
    auto cast = grab_screencast(portal, restore_token_file);
    // A user who said no is not asked again another way; a backend that cannot cast (a
    // wlroots one without a GPU, say) may still take a screenshot.
    if (cast || !screenshot || cast.error().ends_with(kCancelled)) return cast;
  }
  if (screenshot) return grab_screenshot(portal);
  return fail("ScreenCast: this desktop's portal offers no screen capture");
}

}  // namespace movra::capture
