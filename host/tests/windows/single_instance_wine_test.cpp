// The second-launch pipe between real processes under Wine: a second process hands its
// launch to the first and ends, a first copy that stops answering is taken over, and
// clients that hold the pipe open delay no one.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/single_instance.h"
#include "app/windows/single_instance_windows.h"
#include "app/windows/win_text.h"

namespace movra {
namespace {

using namespace std::chrono_literals;

// Names the instance a child process of this test claims (see SecondLaunchChild).
constexpr const wchar_t* kChildEnv = L"MOVRA_TEST_SECOND_LAUNCH";
const std::vector<std::string> kForwarded{"movra://auth?access_token=a%2Bb", "refresh_token=r", "Zürich ✓ 𝄞"};

std::string test_identifier() { return "com.movra.test-" + std::to_string(GetCurrentProcessId()); }

struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Launch> launches;

  std::function<bool(Launch)> handler(bool answers) {
    return [this, answers](Launch launch) {
      std::lock_guard lock(mutex);
      launches.push_back(std::move(launch));
      arrived.notify_all();
      return answers;
    };
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return launches.size() >= n; });
  }
};

std::unique_ptr<SingleInstance> first_copy(const std::string& id, Received& received, bool answers = true) {
  auto claim = claim_single_instance(id, Launch{{}, "C:\\"});
  EXPECT_TRUE(claim.ok()) << claim.error();
  if (!claim || !claim->primary) return nullptr;
  claim->primary->serve(received.handler(answers));
  return std::move(claim->primary);
}

// Runs this test program again as a second launch; answers its exit code.
DWORD run_second_launch(const std::string& id) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=SecondLaunchChild.*";
  SetEnvironmentVariableW(kChildEnv, win::widen(id).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << win::last_error("CreateProcessW");
    return 99;
  }
  SetEnvironmentVariableW(kChildEnv, nullptr);
  DWORD code = 98;
  if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// Only as the child of run_second_launch: hands the launch over and ends.
TEST(SecondLaunchChild, HandsItsLaunchToTheFirstCopy) {
  const wchar_t* id = _wgetenv(kChildEnv);
  if (id == nullptr) GTEST_SKIP() << "runs only as the second launch of another test";
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  auto claim = claim_single_instance(win::narrow(id), Launch{kForwarded, win::narrow(cwd)});
  ASSERT_TRUE(claim.ok()) << claim.error();
  EXPECT_TRUE(claim->handed_over);
  EXPECT_FALSE(claim->primary);
}

TEST(SingleInstance, ASecondProcessForwardsItsLaunchAndEnds) {
  const std::string id = test_identifier();
  Received received;
  auto first = first_copy(id, received);
  ASSERT_TRUE(first);
  EXPECT_EQ(run_second_launch(id), 0u);
  ASSERT_TRUE(received.wait_for(1, 1000ms));
  EXPECT_EQ(received.launches[0].args, kForwarded);
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  EXPECT_EQ(received.launches[0].cwd, win::narrow(cwd));

  // The same through the action channel, which never becomes a copy of its own.
  auto handed = hand_to_running_instance(id, Launch{{"--action", "answer"}, ""});
  ASSERT_TRUE(handed.ok()) << handed.error();
  EXPECT_TRUE(*handed);
  ASSERT_TRUE(received.wait_for(2, 1000ms));

  // Once the first copy has let go, the name is free again.
  first->release();
  auto none = hand_to_running_instance(id, Launch{{"--action", "answer"}, ""});
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(*none);
  auto next = claim_single_instance(id, Launch{});
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(next->primary);
}

TEST(SingleInstance, ALaunchTheFirstCopyLetsDownStartsOnItsOwnAndTakesOver) {
  const std::string id = test_identifier();
  Received stuck;
  auto first = first_copy(id, stuck, /*answers=*/false);
  ASSERT_TRUE(first);
  auto second = claim_single_instance(id, Launch{{"--second"}, ""});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->handed_over);
  ASSERT_TRUE(second->primary) << "the second launch runs as the first copy now";
  Received later;
  second->primary->serve(later.handler(true));

  auto third = claim_single_instance(id, Launch{{"--third"}, ""});
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_TRUE(third->handed_over);
  ASSERT_TRUE(later.wait_for(1, 1000ms));
  EXPECT_EQ(later.launches[0].args, std::vector<std::string>{"--third"});
  EXPECT_EQ(stuck.launches.size(), 1u) << "the copy that let a launch down takes no more";
}

TEST(SingleInstance, HeldAndMalformedConnectionsDoNotDelayASecondLaunch) {
  const std::string id = test_identifier();
  Received received;
  auto first = first_copy(id, received);
  ASSERT_TRUE(first);
  auto pipe_name = launch_pipe_name(id);
  ASSERT_TRUE(pipe_name.ok()) << pipe_name.error();
  auto connect = [&] {
    for (int i = 0; i < 50; ++i) {
      HANDLE pipe =
          CreateFileW(pipe_name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe != INVALID_HANDLE_VALUE) return pipe;
      WaitNamedPipeW(pipe_name->c_str(), 100);
    }
    return INVALID_HANDLE_VALUE;
  };
  // More clients than the first copy reads at once that connect and say nothing, and one
  // that sends nonsense.
  std::vector<HANDLE> held;
  for (int i = 0; i < 80; ++i) held.push_back(connect());
  HANDLE nonsense = connect();
  ASSERT_NE(nonsense, INVALID_HANDLE_VALUE);
  DWORD mode = PIPE_READMODE_MESSAGE, written = 0;
  SetNamedPipeHandleState(nonsense, &mode, nullptr, nullptr);
  WriteFile(nonsense, "not json", 8, &written, nullptr);

  auto second = claim_single_instance(id, Launch{{"--second"}, ""});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over) << "the launch waited behind the held connections";
  ASSERT_TRUE(received.wait_for(1, 1000ms));
  EXPECT_EQ(received.launches.size(), 1u);
  EXPECT_EQ(received.launches[0].args, std::vector<std::string>{"--second"});
  for (HANDLE h : held) CloseHandle(h);
  CloseHandle(nonsense);
}

}  // namespace
}  // namespace movra
