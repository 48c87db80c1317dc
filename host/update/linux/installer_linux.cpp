// Debian packages: apt-get installs the .deb (and whatever it now depends on), through pkexec
// for a normal user, so the desktop's polkit agent asks for the administrator password.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/config.h"
#include "update/installer.h"

extern char** environ;

namespace movra::update {

namespace {

constexpr const char* kAptGet = "/usr/bin/apt-get";
constexpr const char* kPkexec = "/usr/bin/pkexec";
// pkexec's exit statuses (pkexec(1)): the prompt was dismissed; no authorisation (no agent,
// not allowed, or an error of its own).
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

struct Run {
  int status = -1;
  std::string output_tail;  // the end of stdout and stderr: apt's reason is on its last lines
};

Result<Run> run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  std::array<int, 2> pipe_fds{};
  if (pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return fail(std::string("Install: pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const auto& e : extra_env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return fail("Install: " + args[0] + ": " + std::strerror(spawned));
  }
  Run result;
  std::array<char, 4096> buffer{};
  for (;;) {
    ssize_t n = read(pipe_fds[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output_tail.append(buffer.data(), static_cast<std::size_t>(n));
    if (result.output_tail.size() > 8192) result.output_tail.erase(0, result.output_tail.size() - 4096);
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The last non-empty line, which is where apt-get and dpkg say what went wrong.
std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  auto start = text.rfind('\n');
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

}  // namespace

std::filesystem::path download_dir(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  std::filesystem::path base;
  if (xdg != nullptr && *xdg != '\0')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    base = std::filesystem::path(home) / ".cache";
  else
    base = std::filesystem::temp_directory_path();
  return base / std::string(identifier) / "updates";
}

std::string installer_name(std::string_view version) { return "movra_" + std::string(version) + "_amd64.deb"; }

bool installed_from_package() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return !error && self == std::filesystem::path(config::kPackagedBinary);
}

Result<Unit> install_package(const std::filesystem::path& package) {
  if (!installed_from_package())
    return fail(
        "Install: this copy of Movra was built from source, not installed from its package, so it cannot "
        "update itself. The verified package is " +
        package.string());
  // apt-get takes a path with a "/" as a file to install rather than a package name.
  std::vector<std::string> apt{kAptGet, "install", "-y", "-o", "DPkg::Lock::Timeout=60", package.string()};
  const bool root = geteuid() == 0;
  if (!root) {
    if (access(kPkexec, X_OK) != 0)
      return fail("Install: pkexec is not installed, so the update cannot ask for administrator rights");
    apt.insert(apt.begin(), kPkexec);
  }
  auto ran = run(apt, {"DEBIAN_FRONTEND=noninteractive"});
  if (!ran) return Error{ran.error()};
  if (ran->status == 0) return success;
  if (!root && ran->status == kPkexecDismissed) return fail("Install: the administrator password prompt was dismissed");
  if (!root && ran->status == kPkexecNotAuthorized)
    return fail(
        "Install: administrator rights were not granted (no polkit authentication agent is running, or this "
        "account may not install software)");
  std::string reason = last_line(ran->output_tail);
  return fail("Install: apt-get failed (exit status " + std::to_string(ran->status) + ")" +
              (reason.empty() ? "" : ": " + reason));
}

}  // namespace movra::update
