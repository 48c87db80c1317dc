// Every message a page posts to the host: {"cmd", "args", "token"} as JSON, decoded by the
// dispatcher and the typed argument readers. The commands here read each kind of argument
// the real ones read, including the platform decoders (edges, colours).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "bridge/dispatcher.h"
#include "check.h"
#include "platform/types.h"

namespace {

using namespace movra::bridge;
using movra::Result;

class Queue final : public Executor {
 public:
  void post(std::function<void()> work) override { work_.push_back(std::move(work)); }
  void drain() {
    while (!work_.empty()) {
      auto w = std::move(work_.front());
      work_.pop_front();
      w();
    }
  }

 private:
  std::deque<std::function<void()>> work_;
};

CommandTable commands() {
  CommandTable table;
  table.add("set_overlay_topmost",
            [](const Args& a, const Caller&) -> Result<Json> { return Json(a.boolean("enabled")); });
  table.add("window:set_size", [](const Args& a, const Caller&) -> Result<Json> {
    return Json{a.number("width"), a.number("height"), a.optional_string("label").value_or("")};
  });
  table.add(
      "window:start_resize_drag",
      [](const Args& a, const Caller&) -> Result<Json> {
        auto edge = movra::platform::parse_edge(a.string("direction"));
        if (!edge) return movra::fail(std::string("unknown edge"));
        return Json(static_cast<int>(*edge));
      },
      RunOn::MainThread, Access::AppWindows);
  table.add("window:set_background_color", [](const Args& a, const Caller&) -> Result<Json> {
    auto color = movra::platform::parse_hex_color(a.string("color"));
    if (!color) return movra::fail(std::string("not a colour"));
    return Json{color->r, color->g, color->b, color->a};
  });
  table.add("window:create", [](const Args& a, const Caller&) -> Result<Json> {
    const Json& options = a.object("options");
    return Json{a.string("label"), options.size()};
  });
  table.add("window:set_position", [](const Args& a, const Caller&) -> Result<Json> {
    return Json{a.number("x"), a.number("y"), a.optional_boolean("physical").value_or(false),
                a.optional_number("scale").value_or(1), a.has("label")};
  });
  table.add(
      "capture_screenshot", [](const Args&, const Caller&) -> Result<Json> { return Json("data:"); }, RunOn::TaskPool);
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const CommandTable table = commands();
  Queue main;
  Queue pool;
  Dispatcher dispatcher(table, main, pool);
  std::string_view message(reinterpret_cast<const char*>(data), size);
  int replies = 0;
  // The caller's own window, and a page of a window that is not the application's.
  for (const char* label : {"main", "preview"}) {
    dispatcher.dispatch(Caller{label, "t0ken"}, message, [&](Result<Json>) { ++replies; });
    pool.drain();
    main.drain();
  }
  FUZZ_CHECK(replies == 2);  // every call is answered exactly once
  return 0;
}
