#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "bridge/dispatcher.h"

namespace movra::bridge {
namespace {

// Runs posted work when asked, and remembers which thread ran it.
class QueueExecutor final : public Executor {
 public:
  void post(std::function<void()> work) override { queue_.push_back(std::move(work)); }
  void drain() {
    while (!queue_.empty()) {
      auto w = std::move(queue_.front());
      queue_.pop_front();
      w();
    }
  }
  std::size_t pending() const { return queue_.size(); }

 private:
  std::deque<std::function<void()>> queue_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    table.add("set_overlay_topmost", [this](const Args& a, const Caller& c) -> Result<Json> {
      last_enabled = a.boolean("enabled");
      last_caller = c.label;
      return Json(nullptr);
    });
    table.add(
        "capture_screenshot",
        [](const Args&, const Caller&) -> Result<Json> { return Json("data:image/jpeg;base64,AA"); }, RunOn::TaskPool);
    table.add(
        "window:show", [](const Args&, const Caller&) -> Result<Json> { return Json(nullptr); }, RunOn::MainThread,
        Access::AppWindows);
    table.add("open_permission_settings", [](const Args& a, const Caller&) -> Result<Json> {
      return fail("unknown permission kind: " + a.string("kind"));
    });
    table.add("explodes", [](const Args&, const Caller&) -> Result<Json> { throw std::runtime_error("boom"); });
  }

  Result<Json> send(const std::string& label, const std::string& message) {
    std::optional<Result<Json>> answer;
    dispatcher.dispatch(Caller{label}, message, [&](Result<Json> r) { answer.emplace(std::move(r)); });
    pool.drain();
    main.drain();
    EXPECT_TRUE(answer.has_value()) << "no reply for " << message;
    return answer ? std::move(*answer) : Result<Json>(fail("no reply"));
  }

  CommandTable table;
  QueueExecutor main, pool;
  Dispatcher dispatcher{table, main, pool};
  std::optional<bool> last_enabled;
  std::string last_caller;
};

TEST_F(DispatcherTest, DecodesTypedArgumentsAndPassesTheCaller) {
  auto r = send("overlay", R"({"cmd":"set_overlay_topmost","args":{"enabled":true}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(last_enabled, true);
  EXPECT_EQ(last_caller, "overlay");
}

TEST_F(DispatcherTest, RejectionsNameTheCommandAndArgument) {
  struct Case {
    std::string label, message, error;
  };
  for (const auto& c : std::vector<Case>{
           {"main", R"({"cmd":"set_overlay_topmost","args":{}})",
            "command `set_overlay_topmost` missing required argument `enabled`"},
           {"main", R"({"cmd":"set_overlay_topmost"})",
            "command `set_overlay_topmost` missing required argument `enabled`"},
           {"main", R"({"cmd":"set_overlay_topmost","args":{"enabled":null}})",
            "command `set_overlay_topmost` missing required argument `enabled`"},
           {"main", R"({"cmd":"set_overlay_topmost","args":{"enabled":"yes"}})",
            "command `set_overlay_topmost` invalid argument `enabled`: expected a boolean"},
           {"main", R"({"cmd":"set_overlay_topmost","args":[true]})",
            "command `set_overlay_topmost` arguments must be an object"},
           {"main", R"({"cmd":"Set_Overlay_Topmost","args":{"enabled":true}})",
            "command `Set_Overlay_Topmost` not found"},
           {"main", R"({"cmd":"rm -rf /"})", "command `rm -rf /` not found"},
           {"popup", R"({"cmd":"window:show"})", "command `window:show` not allowed for window `popup`"},
           {"main", R"({"cmd":"open_permission_settings","args":{"kind":"camera"}})",
            "unknown permission kind: camera"},
           {"main", R"({"cmd":"explodes"})", "command `explodes` failed: boom"},
           {"main", "not json", "malformed bridge message"},
           {"main", "", "malformed bridge message"},
           {"main", R"({"cmd":42})", "malformed bridge message"},
           {"main", R"(["set_overlay_topmost"])", "malformed bridge message"},
       }) {
    auto r = send(c.label, c.message);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error(), c.error) << c.message;
  }
  EXPECT_FALSE(last_enabled.has_value());
}

TEST_F(DispatcherTest, AppWindowsGetPlatformOperations) {
  EXPECT_TRUE(send("main", R"({"cmd":"window:show"})").ok());
  EXPECT_TRUE(send("overlay", R"({"cmd":"window:show"})").ok());
  // Application commands are not limited to the two labels.
  EXPECT_TRUE(send("popup", R"({"cmd":"set_overlay_topmost","args":{"enabled":false}})").ok());
}

TEST_F(DispatcherTest, TaskCommandsRunOnThePoolAndReplyOnTheMainLoop) {
  std::optional<Result<Json>> answer;
  dispatcher.dispatch(Caller{"overlay"}, R"({"cmd":"capture_screenshot"})",
                      [&](Result<Json> r) { answer.emplace(std::move(r)); });
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(pool.pending(), 1u);
  pool.drain();
  EXPECT_FALSE(answer.has_value()) << "replied off the main loop";
  main.drain();
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_EQ(answer->value(), "data:image/jpeg;base64,AA");
}

}  // namespace
}  // namespace movra::bridge
