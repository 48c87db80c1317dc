#pragma once
// The updater's two transfers over libcurl: the manifest into memory and the installer onto
// disk, checked as it arrives. Only http and https, also after redirects.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "update/minisign.h"

namespace movra::update {

struct FetchFailure {
  long http_status = 0;  // 0: no HTTP answer (network, refused, aborted)
  std::string message;   // "Check: ..." or "Download: ..."
};

// A body of at most max_bytes from a 2xx answer.
Result<std::string, FetchFailure> fetch_text(const std::string& url, std::size_t max_bytes,
                                             const std::atomic<bool>& cancel);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // Bytes received since the last call; calls are at most every 100 ms, and the sum over all
  // of them is the file's size.
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Downloads url to `target`, feeding `verifier`. The file only appears at `target` once the
// whole body arrived and the signature holds; on any failure nothing is left behind (the
// partial file "<target>.part" is removed). A body that declares or reaches more than
// max_bytes is refused.
Result<Unit> download_verified(const std::string& url, const std::filesystem::path& target, Verifier verifier,
                               std::uint64_t max_bytes, const DownloadEvents& events, const std::atomic<bool>& cancel);

}  // namespace movra::update
