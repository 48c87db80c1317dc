// Per-user registration through a desktop entry in the user's applications directory,
// made the default handler with xdg-mime (or mimeapps.list directly without it).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "signin/linux/desktop_entry.h"
#include "signin/scheme.h"

namespace movra::signin {
namespace {

namespace fs = std::filesystem;
constexpr const char* kDesktopId = "com.movra.assistant.desktop";

fs::path xdg_dir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && *v) return v;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / fallback;
}

Result<Unit> write_file(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(path.parent_path().string() + ": " + ec.message());
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
    if (!out) return fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, path, ec);
  if (ec) return fail(path.string() + ": " + ec.message());
  return Unit{};
}

// Runs a program with argv (no shell); answers its exit status, or -1 when it cannot run.
int run(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Result<Unit> register_scheme_for_user() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("/proc/self/exe: " + ec.message());

  auto entry = xdg_dir("XDG_DATA_HOME", ".local/share") / "applications" / kDesktopId;
  if (auto written = write_file(entry, desktop_entry(exe.string())); !written) return written;

  const std::string mime = std::string("x-scheme-handler/") + kScheme;
  int status = run({"xdg-mime", "default", kDesktopId, mime});
  if (status == 0) return Unit{};

  // No xdg-mime (or it failed): the user's mimeapps.list is what it would have written.
  auto list = xdg_dir("XDG_CONFIG_HOME", ".config") / "mimeapps.list";
  std::string current;
  if (std::ifstream in(list); in) {
    std::stringstream ss;
    ss << in.rdbuf();
    current = ss.str();
  }
  return write_file(list, with_default_handler(current, mime, kDesktopId));
}

}  // namespace movra::signin
