// The second-launch socket as attackers on the same machine would use it: clients that
// trickle or hold connections, and a listener of another user. The attacks on the
// temporary folder run in a private mount namespace (ctest: single_instance_private_tmp),
// where /tmp is a fresh tmpfs.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/single_instance.h"

namespace movra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kId = "com.movra.test";
constexpr uid_t kOtherUser = 65534;  // nobody

int connect_to(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Launches received by a first copy.
struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Launch> launches;

  bool wait_for(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return launches.size() >= n; });
  }
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = fs::temp_directory_path() / ("movra-si-" + std::to_string(getpid()));
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    first.reset();
    fs::remove_all(runtime);
  }

  // answers: whether the first copy's event loop takes launches (a stuck one does not).
  void start_first(bool answers = true) {
    auto claim = claim_single_instance(kId, Launch{{}, "/"});
    ASSERT_TRUE(claim.ok()) << claim.error();
    ASSERT_TRUE(claim->primary);
    first = std::move(claim->primary);
    first->serve([this, answers](Launch launch) {
      std::lock_guard lock(received.mutex);
      received.launches.push_back(std::move(launch));
      received.arrived.notify_all();
      return answers;
    });
  }

  fs::path runtime;
  std::unique_ptr<SingleInstance> first;
  Received received;
};

TEST_F(SingleInstanceTest, HeldAndTricklingConnectionsDoNotDelayASecondLaunch) {
  start_first();
  const std::string path = (runtime / (std::string(kId) + ".sock")).string();
  // 200 connections that never say anything, and one that sends a byte now and then.
  std::vector<int> held;
  for (int i = 0; i < 200; ++i)
    if (int fd = connect_to(path); fd >= 0) held.push_back(fd);
  int trickler = connect_to(path);
  ASSERT_GE(trickler, 0);
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    while (trickling && send(trickler, "{", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(300ms);
  });

  auto second = claim_single_instance(kId, Launch{{"movra://auth?access_token=a", "refresh_token=r"}, "/home"});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over);
  ASSERT_TRUE(received.wait_for(1, 1500ms)) << "the launch waited behind the held connections";
  EXPECT_EQ(received.launches[0].args[1], "refresh_token=r");

  // The trickler gets one deadline for its whole message, then the door.
  trickle.join();  // ends when a send fails: the first copy has closed it
  trickling = false;
  close(trickler);
  for (int fd : held) close(fd);
}

TEST_F(SingleInstanceTest, ANonsenseMessageIsDroppedAndTheNextOneTaken) {
  start_first();
  int fd = connect_to((runtime / (std::string(kId) + ".sock")).string());
  ASSERT_GE(fd, 0);
  send(fd, "not json", 8, MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  auto second = claim_single_instance(kId, Launch{{"--x"}, "/"});
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(received.wait_for(1, 2000ms));
  EXPECT_EQ(received.launches.size(), 1u);
  close(fd);
}

TEST_F(SingleInstanceTest, ASecondLaunchThatGetsNoAnswerStartsNormallyAndTakesOver) {
  start_first(/*answers=*/false);
  auto second = claim_single_instance(kId, Launch{{"--second"}, "/"});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->handed_over);
  ASSERT_TRUE(second->primary) << "the second launch runs as the first copy now";
  // Launches from now on reach the copy that answers.
  Received later;
  second->primary->serve([&later](Launch launch) {
    std::lock_guard lock(later.mutex);
    later.launches.push_back(std::move(launch));
    later.arrived.notify_all();
    return true;
  });
  auto third = claim_single_instance(kId, Launch{{"--third"}, "/"});
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_TRUE(third->handed_over);
  ASSERT_TRUE(later.wait_for(1, 2000ms));
  EXPECT_EQ(later.launches[0].args, std::vector<std::string>{"--third"});
}

// A process of another user that listens where we would, and reports what it was sent.
class ForeignListener {
 public:
  explicit ForeignListener(const std::string& path) {
    int ready[2];
    int report[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(report), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(report[0]);
      if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(2);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      umask(0);
      if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) _exit(3);
      (void)!write(ready[1], "r", 1);
      int client = accept(fd, nullptr, nullptr);
      char buf[4096];
      ssize_t total = 0;
      timeval tv{3, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      for (ssize_t n; (n = recv(client, buf, sizeof buf, 0)) > 0;) total += n;
      (void)!write(report[1], &total, sizeof total);
      _exit(0);
    }
    close(ready[1]);
    close(report[1]);
    char c = 0;
    ready_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    report_ = report[0];
  }
  ~ForeignListener() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(report_);
  }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;
  bool ready() const { return ready_; }
  // Bytes the listener received once the connection was closed; -1 when nobody connected.
  // The claim has returned by the time this is asked, so a connection's report is already
  // on its way; the wait only bounds the case where none comes.
  ssize_t bytes_received() {
    ssize_t total = -1;
    pollfd p{report_, POLLIN, 0};
    if (poll(&p, 1, 1000) == 1) (void)!read(report_, &total, sizeof total);
    return total;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  bool ready_ = false;
};

TEST_F(SingleInstanceTest, ALaunchIsNeverHandedToAnotherUsersListener) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // A runtime folder others can write to (misconfigured, or shared).
  fs::permissions(runtime, fs::perms::all | fs::perms::sticky_bit);
  ForeignListener listener((runtime / (std::string(kId) + ".sock")).string());
  ASSERT_TRUE(listener.ready());
  auto claim = claim_single_instance(kId, Launch{{"movra://auth?access_token=secret&refresh_token=r"}, "/"});
  ASSERT_FALSE(claim.ok());
  EXPECT_NE(claim.error().find("held by another user"), std::string::npos) << claim.error();
  EXPECT_EQ(listener.bytes_received(), 0);
}

// Without XDG_RUNTIME_DIR the socket lives in the temporary folder, where anybody can be
// first. Only meaningful with a /tmp of its own (the test's mount namespace).
class PrivateTmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("MOVRA_PRIVATE_TMP") == nullptr) GTEST_SKIP() << "runs in a private mount namespace only";
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("TMPDIR");
    fs::remove_all(folder);
  }
  void TearDown() override {
    fs::remove_all(folder);
    fs::remove_all("/tmp/home-of-the-user");
  }
  const std::string folder = "/tmp/" + std::string(kId) + "-" + std::to_string(getuid());
};

TEST_F(PrivateTmpTest, AnotherUsersSocketInTmpGetsNothing) {
  // Where a shared fallback would put it: /tmp/<identifier>-<uid>.sock.
  ForeignListener listener("/tmp/" + std::string(kId) + "-" + std::to_string(getuid()) + ".sock");
  ASSERT_TRUE(listener.ready());
  auto claim = claim_single_instance(kId, Launch{{"movra://auth?access_token=secret&refresh_token=r"}, "/"});
  ASSERT_TRUE(claim.ok()) << claim.error();
  EXPECT_TRUE(claim->primary) << "a private folder of our own: we are the first copy";
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  claim->primary.reset();
  EXPECT_EQ(listener.bytes_received(), -1) << "nobody connected to the other user's socket";
}

TEST_F(PrivateTmpTest, AFolderPlantedByAnotherUserIsRefusedAndTheHomeFolderGuardsInstead) {
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ForeignListener listener(folder + "/instance.sock");
  ASSERT_TRUE(listener.ready());
  const fs::path home = fs::path("/tmp") / "home-of-the-user";
  fs::create_directories(home);
  fs::permissions(home, fs::perms::owner_all);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CACHE_HOME");

  auto claim = claim_single_instance(kId, Launch{{}, "/"});
  ASSERT_TRUE(claim.ok()) << claim.error();
  ASSERT_TRUE(claim->primary) << "guarded through the home folder";
  const fs::path own = home / ".cache" / kId;
  struct stat st {};
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(own / "instance.sock"));
  claim->primary->serve([](const Launch&) { return true; });

  // The second copy finds the first there and hands over; nothing reaches the other user.
  auto second = claim_single_instance(kId, Launch{{"movra://auth?access_token=secret&refresh_token=r"}, "/"});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over);
  claim->primary.reset();
  EXPECT_EQ(listener.bytes_received(), -1);
}

}  // namespace
}  // namespace movra
