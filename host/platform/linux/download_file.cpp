#include "platform/linux/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/types.h"

namespace movra::platform {

std::optional<std::filesystem::path> create_download_file(const std::filesystem::path& dir,
                                                          std::string_view suggested) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (int n = 1; n < 10000; ++n) {
    std::filesystem::path target = dir / download_name(suggested, n);
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return target;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace movra::platform
