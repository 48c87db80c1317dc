// `movra --action`: which names it takes, and that it only ever hands over to a running
// copy. Also the display backend chosen before GTK starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/actions.h"
#include "app/desktop_session.h"
#include "app/single_instance.h"

namespace movra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ActionCase {
  std::vector<std::string> args;
  std::optional<json> command;       // expected command; null json: the host's own show-hide
  std::optional<std::string> error;  // a part of the refusal text
};

class ActionArgs : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionArgs, NamesTheCommandOrRefuses) {
  const ActionCase& c = GetParam();
  auto action = action_from_args(c.args);
  if (!c.command && !c.error) {
    EXPECT_FALSE(action.has_value());
    return;
  }
  ASSERT_TRUE(action.has_value());
  if (c.error) {
    ASSERT_FALSE(action->ok());
    EXPECT_NE(action->error().find(*c.error), std::string::npos) << action->error();
    // The refusal lists what would have worked.
    EXPECT_NE(action->error().find("click-through"), std::string::npos) << action->error();
    return;
  }
  ASSERT_TRUE(action->ok()) << action->error();
  EXPECT_EQ((*action)->command, *c.command);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionArgs,
    ::testing::Values(
        ActionCase{{}, std::nullopt, std::nullopt},
        ActionCase{{"movra://auth?access_token=a"}, std::nullopt, std::nullopt},
        ActionCase{{"--action", "answer"}, json{{"action", "answer"}}, std::nullopt},
        ActionCase{{"--action=answer"}, json{{"action", "answer"}}, std::nullopt},
        ActionCase{{"--action", "click-through"}, json{{"action", "toggle-pointer-passthrough"}}, std::nullopt},
        ActionCase{{"--action", "answer-behavioral"},
                   json{{"action", "category-answer"}, {"category", "behavioral"}},
                   std::nullopt},
        ActionCase{{"--action", "opacity-down"}, json{{"action", "adjust-opacity"}, {"delta", -10}}, std::nullopt},
        ActionCase{{"--action", "show-hide"}, json(nullptr), std::nullopt},
        ActionCase{{"--action", "end-session"}, json{{"action", "end-session"}}, std::nullopt},
        ActionCase{{"--action", "Answer"}, std::nullopt, "unknown action \"Answer\""},
        ActionCase{{"--action", "toggle-pointer-passthrough"}, std::nullopt, "unknown action"},
        ActionCase{{"--action"}, std::nullopt, "--action needs a name"},
        ActionCase{{"--action="}, std::nullopt, "--action needs a name"}));

TEST(ActionCommand, QuotesAPathADesktopWouldSplit) {
  EXPECT_EQ(action_command("/usr/bin/movra"), "/usr/bin/movra --action");
  EXPECT_EQ(action_command("/home/a b/it's/movra"), "'/home/a b/it'\\''s/movra' --action");
}

struct BackendCase {
  DesktopEnv env;
  bool wayland;
  std::optional<std::string> backend;
};

class Backend : public ::testing::TestWithParam<BackendCase> {};

TEST_P(Backend, RunsWaylandSessionsThroughXWayland) {
  const BackendCase& c = GetParam();
  EXPECT_EQ(is_wayland_session(c.env), c.wayland);
  BackendChoice choice = choose_gdk_backend(c.env);
  EXPECT_EQ(choice.gdk_backend, c.backend) << choice.reason;
  EXPECT_FALSE(choice.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Backend,
                         ::testing::Values(
                             // X11 session: nothing to change.
                             BackendCase{{std::nullopt, std::nullopt, "x11", ":0"}, false, std::nullopt},
                             BackendCase{{std::nullopt, std::nullopt, std::nullopt, ":0"}, false, std::nullopt},
                             // Wayland with XWayland: through XWayland, also when started from a console.
                             BackendCase{{std::nullopt, "wayland-0", "wayland", ":0"}, true, "x11"},
                             BackendCase{{std::nullopt, "wayland-1", "tty", ":1"}, true, "x11"},
                             BackendCase{{std::nullopt, std::nullopt, "wayland", ":0"}, true, "x11"},
                             // The user's own choice stands; without XWayland GTK must go native.
                             BackendCase{{"wayland", "wayland-0", "wayland", ":0"}, true, std::nullopt},
                             BackendCase{{std::nullopt, "wayland-0", "wayland", std::nullopt}, true, std::nullopt}));

class HandToRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = fs::temp_directory_path() / ("movra-act-" + std::to_string(getpid()));
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(runtime); }
  fs::path runtime;
};

TEST_F(HandToRunning, NeverBecomesTheRunningCopy) {
  const Launch launch{{"--action", "answer"}, "/"};
  auto none = hand_to_running_instance("com.movra.test", launch);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(runtime / "com.movra.test.sock"));

  auto claim = claim_single_instance("com.movra.test", Launch{{}, "/"});
  ASSERT_TRUE(claim.ok() && claim->primary) << (claim.ok() ? "" : claim.error());
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Launch> got;
  claim->primary->serve([&](Launch l) {
    std::lock_guard lock(mutex);
    got.push_back(std::move(l));
    arrived.notify_all();
    return true;
  });
  auto handed = hand_to_running_instance("com.movra.test", launch);
  ASSERT_TRUE(handed.ok()) << handed.error();
  EXPECT_TRUE(*handed);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !got.empty(); }));
  EXPECT_EQ(got[0].args, launch.args);
  lock.unlock();

  // Once the running copy has ended there is nobody to hand it to again.
  claim->primary.reset();
  auto after = hand_to_running_instance("com.movra.test", launch);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_FALSE(*after);
}

}  // namespace
}  // namespace movra
