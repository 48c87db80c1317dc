#include "testing/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace movra::capture::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const Env& env) {
  for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void quiet_stderr() {
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
  }
}

bool wait_for_path(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

bool program_available(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + '/').append(name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

RunOutput run_program(const std::vector<std::string>& argv, const Env& env) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    quiet_stderr();
    exec_child(argv, env);
  }
  close(fds[1]);
  RunOutput result;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

Child::Child(const std::vector<std::string>& argv, const Env& env, int pass_fd_as_3) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (pass_fd_as_3 == 3) {
      fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    } else if (pass_fd_as_3 >= 0) {
      dup2(pass_fd_as_3, 3);
    }
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      dup2(null_fd, STDIN_FILENO);
      if (null_fd > 3) close(null_fd);
    }
    exec_child(argv, env);
  }
  pid_ = pid;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

bool Child::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

bool Child::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void Child::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!wait(3s)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

std::optional<PrivatePulse> PrivatePulse::start(const std::string& sink_module, std::string* why) {
  auto explain = [why](std::string text) {
    if (why != nullptr) *why = std::move(text);
    return std::nullopt;
  };
  if (!program_available("pulseaudio")) return explain("pulseaudio is not installed");
  if (!program_available("pactl")) return explain("pactl is not installed");

  PrivatePulse pulse;
  char pattern[] = "/tmp/movra-pulse-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return explain("mkdtemp failed");
  pulse.dir_ = pattern;
  const std::string runtime = pulse.dir_ + "/runtime";
  const std::string state = pulse.dir_ + "/state";
  for (const auto& dir : {runtime, state}) mkdir(dir.c_str(), 0700);
  pulse.server_ = "unix:" + runtime + "/native";

  std::vector<std::string> argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                   "--load=module-native-protocol-unix auth-anonymous=1"};
  if (!sink_module.empty()) argv.push_back("--load=" + sink_module);
  const Env env = {
      {"XDG_RUNTIME_DIR", runtime}, {"PULSE_RUNTIME_PATH", runtime}, {"PULSE_STATE_PATH", state}, {"HOME", pulse.dir_}};
  pulse.daemon_ = Child(argv, env);
  if (!wait_for_path(runtime + "/native", 10s) || !pulse.daemon_.running()) {
    return explain("private pulseaudio did not start");
  }
  setenv("PULSE_SERVER", pulse.server_.c_str(), 1);
  if (pulse.pactl({"info"}).exit_code != 0) return explain("private pulseaudio does not answer");
  return pulse;
}

PrivatePulse::~PrivatePulse() {
  daemon_.stop();
  if (!dir_.empty()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

RunOutput PrivatePulse::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, env());
}

Child PrivatePulse::play(const std::string& file) const { return Child({"paplay", file}, env()); }

std::optional<PrivateXvfb> PrivateXvfb::start(const std::string& screen, std::string* why,
                                              const std::vector<std::string>& extra) {
  auto explain = [why](std::string text) {
    if (why != nullptr) *why = std::move(text);
    return std::nullopt;
  };
  if (!program_available("Xvfb")) return explain("Xvfb is not installed");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return explain("pipe failed");
  PrivateXvfb xvfb;
  std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  xvfb.server_ = Child(argv, {}, fds[1]);
  close(fds[1]);
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&pfd, 1, 10000) > 0) {
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) return explain("Xvfb did not report a display for screen " + screen);
  xvfb.display_ = ":" + number;
  setenv("DISPLAY", xvfb.display_.c_str(), 1);
  return xvfb;
}

int open_fd_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

int shm_segment_count() {
  // Only segments this process created: other programs on the machine come and go.
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);  // header
  int count = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
    fields >> key >> id >> perms >> size >> cpid;
    if (cpid == getpid()) ++count;
  }
  return count;
}

}  // namespace movra::capture::testing
