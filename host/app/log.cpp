#include "app/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <mutex>

namespace movra::log {
namespace {

class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL", "OFF"};
    auto name = kNames[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>();
  f->add_flag<UpperLevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
  return f;
}

// Keeps the live file under the cap by moving it aside (one previous file is kept) before
// a line would push it over.
class CappedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  CappedFileSink(std::filesystem::path path, std::size_t cap) : path_(std::move(path)), cap_(cap) {
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    size_ = std::filesystem::exists(path_, ec) ? std::filesystem::file_size(path_, ec) : 0;
    open();
  }
  ~CappedFileSink() override {
    if (file_) std::fclose(file_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (line.size() > cap_) return;  // a single line larger than the whole file is dropped
    if (size_ + line.size() > cap_) rotate();
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    size_ += line.size();
  }
  void flush_() override {
    if (file_) std::fflush(file_);
  }

 private:
#if defined(_WIN32)
  // Windows paths are UTF-16: the narrow fopen would read them in the ANSI code page.
  void open() { file_ = _wfopen(path_.c_str(), L"ab"); }
#else
  void open() { file_ = std::fopen(path_.c_str(), "ab"); }
#endif
  void rotate() {
    if (file_) std::fclose(file_);
    std::error_code ec;
    auto previous = path_;
    previous += ".1";
    std::filesystem::rename(path_, previous, ec);
    if (ec) std::filesystem::remove(path_, ec);
    size_ = 0;
    open();
  }

  std::filesystem::path path_;
  std::size_t cap_;
  std::size_t size_ = 0;
  std::FILE* file_ = nullptr;
};

std::shared_ptr<spdlog::logger>& host_logger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>(kHostTarget, std::make_shared<spdlog::sinks::stdout_sink_mt>());
    l->set_formatter(make_formatter());
    return l;
  }();
  return logger;
}

}  // namespace

std::shared_ptr<spdlog::logger> make_file_logger(std::string target, const std::filesystem::path& file,
                                                 std::size_t cap) {
  auto logger = std::make_shared<spdlog::logger>(std::move(target), std::make_shared<CappedFileSink>(file, cap));
  logger->set_formatter(make_formatter());
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  return logger;
}

void init(const std::filesystem::path& log_dir) {
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
  try {
    sinks.push_back(std::make_shared<CappedFileSink>(log_dir / "movra.log", kFileCap));
  } catch (const std::exception&) {
    // No writable log directory: standard output still carries every record.
  }
  auto logger = std::make_shared<spdlog::logger>(kHostTarget, sinks.begin(), sinks.end());
  logger->set_formatter(make_formatter());
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  host_logger() = logger;
}

std::shared_ptr<spdlog::logger> host() { return host_logger(); }

std::string redact_url(std::string_view url) {
  auto cut = url.find_first_of("?#");
  if (cut == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, cut)) + "?…";
}

}  // namespace movra::log
