#pragma once
// Host log: standard output plus a per-user file capped at 40000 bytes. Lines look like
// "[2026-12-16][09:40:01][movra_lib][INFO] message". Callers never pass tokens or URL
// queries: use redact_url for anything that might carry them.
#include <spdlog/spdlog.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace movra::log {

inline constexpr std::size_t kFileCap = 40000;
inline constexpr const char* kHostTarget = "movra_lib";

// Sets up the host's logger (target movra_lib); the file lives in log_dir.
void init(const std::filesystem::path& log_dir);

// A logger writing to the given file only, for tests and tools.
std::shared_ptr<spdlog::logger> make_file_logger(std::string target, const std::filesystem::path& file,
                                                 std::size_t cap = kFileCap);

std::shared_ptr<spdlog::logger> host();

// Everything up to the query or fragment: enough to say what happened, never a token.
std::string redact_url(std::string_view url);

std::filesystem::path default_log_dir(std::string_view identifier);

}  // namespace movra::log
