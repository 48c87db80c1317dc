#pragma once
// Geometry and style values shared by every platform backend. Logical pixels are
// device-independent; physical pixels are the monitor's own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movra::platform {

struct LogicalSize {
  double width = 0, height = 0;
};
struct PhysicalSize {
  std::int32_t width = 0, height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
};
struct Rect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct MonitorInfo {
  std::string name;
  double scale_factor = 1;
  Rect bounds;     // physical
  Rect work_area;  // physical: the screen minus panels and docks
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

enum class Edge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

// "n", "s", "e", "w", "ne", "nw", "se", "sw".
std::optional<Edge> parse_edge(std::string_view name);

// Whether a page address belongs to an origin such as "movra-app://localhost": the origin
// followed by "/" (so "movra-app://localhost.evil/" does not count).
bool is_page_of(std::string_view url, std::string_view origin);

// "#rrggbbaa" or "#rrggbb" (opaque).
std::optional<Rgba> parse_hex_color(std::string_view text);

// The file name a download is saved under: the last part of the suggested name ("download"
// when none is left), numbered "name (2).pdf" from n = 2 on, and cut to the 255 bytes a
// file name may have by shortening the stem (on a UTF-8 character boundary), never the
// extension.
std::string download_name(std::string_view suggested, int n);

// What a page may ask of a window's geometry, kept to the displays (`displays`: the
// rectangle around every monitor, logical pixels): each side between 1 and the displays'
// side, and a position that keeps the window on them.
LogicalSize clamp_size(LogicalSize size, const Rect& displays);
struct LogicalPosition {
  double x = 0, y = 0;
};
LogicalPosition clamp_position(LogicalPosition position, LogicalSize size, const Rect& displays);

// The windows hidden for a screen grab: their labels, places and focus (to put them back)
// and their native ids (X11 window ids on Linux), which the grab waits to see gone.
struct CaptureCloak {
  struct Hidden {
    std::string label;
    int x = 0, y = 0;  // where the window was, in the toolkit's own units
    bool focused = false;
  };
  std::vector<Hidden> windows;
  std::vector<std::uint64_t> native_ids;
};

struct WindowOptions {
  std::string label;
  std::string title;
  std::string url = "/";  // application path, e.g. "/desktop"
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool center = false;
  Rgba background{255, 255, 255, 255};
  LogicalSize size{800, 600};
  std::optional<LogicalSize> min_size;
  std::optional<double> x, y;  // logical
};

}  // namespace movra::platform
