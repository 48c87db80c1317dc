// Start-to-first-paint, measured the same way for any program: start it, then watch the
// screen until the Movra logo (blue-violet gradient) shows near the centre.
//   movra-first-paint -- program args...
// Prints "PAINT <ms> <pid>" and leaves the program running for the caller to measure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "screen/screen_capture.h"

extern char** environ;

namespace {

bool logo_visible(const movra::capture::BgrxFrame& f) {
  const int cx = f.width / 2, cy = f.height / 2, reach = 120;
  for (int y = cy - reach; y < cy + reach; y += 2) {
    const auto* row = f.pixels.data() + static_cast<std::size_t>(y) * f.stride;
    for (int x = cx - reach; x < cx + reach; x += 2) {
      const auto* p = row + x * 4;  // B, G, R, X
      if (p[0] > 180 && p[2] < 130) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (first < argc && std::string_view(argv[first]) == "--") ++first;
  if (first >= argc) {
    std::fprintf(stderr, "usage: movra-first-paint -- program args...\n");
    return 2;
  }
  // Warm the grabber so its set-up is not counted against the program.
  (void)movra::capture::grab_primary_display();

  const auto t0 = std::chrono::steady_clock::now();
  // The program outlives us: it must not hold our output open, or whoever reads it waits.
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&io, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[first], &io, nullptr, argv + first, environ) != 0) {
    std::perror("posix_spawnp");
    return 1;
  }
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
    auto frame = movra::capture::grab_primary_display();
    if (frame && logo_visible(frame.value())) {
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      std::printf("PAINT %.1f %d\n", ms, pid);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("TIMEOUT 0 %d\n", pid);
  return 1;
}
