#include "update/http.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/config.h"

namespace movra::update {

namespace {

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

Curl make_curl(const std::string& url, const std::atomic<bool>& cancel) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return nullptr;
  Curl curl(curl_easy_init());
  if (!curl) return nullptr;
  CURL* c = curl.get();
  static const std::string agent = std::string(config::kProductName) + "/" + config::kVersion;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  // A transfer that stalls for a minute has failed; a slow one has not.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(
      c, CURLOPT_XFERINFOFUNCTION, +[](void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
        return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
      });
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));
  return curl;
}

long status_of(CURL* c) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::optional<std::uint64_t> declared_length(CURL* c) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

// What the body callbacks share; a refusal is kept here and ends the transfer.
struct Transfer {
  CURL* curl = nullptr;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> declared;
  bool begun = false;
  std::string refusal;

  // Called with each chunk before it is kept: false ends the transfer.
  bool accept(std::size_t n, const char* step) {
    if (!begun) {
      begun = true;
      long status = status_of(curl);
      if (status < 200 || status > 299) {
        refusal = std::string(step) + ": HTTP " + std::to_string(status);
        return false;
      }
      declared = declared_length(curl);
      if (declared && *declared > max_bytes) {
        refusal = std::string(step) + ": the file is larger than " + mib(max_bytes);
        return false;
      }
    }
    received += n;
    if (received > max_bytes) {
      refusal = std::string(step) + ": the file is larger than " + mib(max_bytes);
      return false;
    }
    if (declared && received > *declared) {
      refusal = std::string(step) + ": the server sent more than it announced";
      return false;
    }
    return true;
  }
};

Failure<FetchFailure> failure_of(CURL* c, CURLcode code, const Transfer& t, const char* step) {
  if (!t.refusal.empty()) return fail(FetchFailure{t.begun ? status_of(c) : 0, t.refusal});
  if (code == CURLE_ABORTED_BY_CALLBACK) return fail(FetchFailure{0, std::string(step) + ": cancelled"});
  if (code == CURLE_FILESIZE_EXCEEDED)
    return fail(FetchFailure{status_of(c), std::string(step) + ": the file is larger than " + mib(t.max_bytes)});
  return fail(FetchFailure{status_of(c), std::string(step) + ": " + curl_easy_strerror(code)});
}

}  // namespace

Result<std::string, FetchFailure> fetch_text(const std::string& url, std::size_t max_bytes,
                                             const std::atomic<bool>& cancel) {
  Curl curl = make_curl(url, cancel);
  if (!curl) return fail(FetchFailure{0, "Check: libcurl could not start"});
  struct Body {
    Transfer transfer;
    std::string text;
  } body;
  body.transfer.curl = curl.get();
  body.transfer.max_bytes = max_bytes;
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(
      curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t, std::size_t n, void* user) -> std::size_t {
        auto* b = static_cast<Body*>(user);
        if (!b->transfer.accept(n, "Check")) return 0;
        b->text.append(data, n);
        return n;
      });
  CURLcode code = curl_easy_perform(curl.get());
  if (code == CURLE_OK && !body.transfer.begun) body.transfer.accept(0, "Check");  // an empty body
  if (code != CURLE_OK || !body.transfer.refusal.empty()) return failure_of(curl.get(), code, body.transfer, "Check");
  return std::move(body.text);
}

Result<Unit> download_verified(const std::string& url, const std::filesystem::path& target, Verifier verifier,
                               std::uint64_t max_bytes, const DownloadEvents& events, const std::atomic<bool>& cancel) {
  std::filesystem::path partial = target;
  partial += ".part";
  std::error_code ignored;
  std::filesystem::remove(target, ignored);
  std::filesystem::create_directories(target.parent_path(), ignored);

  struct Sink {
    Transfer transfer;
    std::FILE* file = nullptr;
    Verifier* verifier = nullptr;
    const DownloadEvents* events = nullptr;
    std::uint64_t unreported = 0;
    Clock::time_point last_report{};

    void start() {
      if (events->started) events->started(transfer.declared);
      last_report = Clock::now();
    }
    void report(bool force) {
      if (unreported == 0 || !events->progress) return;
      if (!force && Clock::now() - last_report < std::chrono::milliseconds(100)) return;
      events->progress(std::exchange(unreported, 0));
      last_report = Clock::now();
    }
  } sink;

#if defined(_WIN32)
  // Windows paths are UTF-16: the narrow fopen would read them in the ANSI code page.
  sink.file = _wfopen(partial.c_str(), L"wb");
#else
  sink.file = std::fopen(partial.c_str(), "wb");
#endif
  if (sink.file == nullptr) return fail("Download: " + partial.string() + ": " + std::strerror(errno));
  sink.transfer.max_bytes = max_bytes;
  sink.verifier = &verifier;
  sink.events = &events;

  auto discard = [&](std::string message) -> Result<Unit> {
    if (sink.file != nullptr) std::fclose(sink.file);
    std::filesystem::remove(partial, ignored);
    return fail(std::move(message));
  };

  Curl curl = make_curl(url, cancel);
  if (!curl) return discard("Download: libcurl could not start");
  sink.transfer.curl = curl.get();
  curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(
      curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t, std::size_t n, void* user) -> std::size_t {
        auto* s = static_cast<Sink*>(user);
        bool first = !s->transfer.begun;
        if (!s->transfer.accept(n, "Download")) return 0;
        if (first) s->start();
        if (std::fwrite(data, 1, n, s->file) != n) {
          s->transfer.refusal = std::string("Download: ") + std::strerror(errno);
          return 0;
        }
        s->verifier->update({reinterpret_cast<const std::uint8_t*>(data), n});
        s->unreported += n;
        s->report(false);
        return n;
      });
  CURLcode code = curl_easy_perform(curl.get());
  if (code == CURLE_OK && !sink.transfer.begun && sink.transfer.accept(0, "Download")) sink.start();
  if (code != CURLE_OK || !sink.transfer.refusal.empty())
    return discard(failure_of(curl.get(), code, sink.transfer, "Download").error.message);
  sink.report(true);
  // A write the disk could not take may only show when the buffer is flushed.
  if (std::fflush(sink.file) != 0) return discard(std::string("Download: ") + std::strerror(errno));
  std::fclose(std::exchange(sink.file, nullptr));
  if (auto verified = verifier.finish(); !verified) return discard(verified.error());
  std::error_code renamed;
  std::filesystem::rename(partial, target, renamed);
  if (renamed) return discard("Download: " + renamed.message());
  if (events.finished) events.finished();
  return success;
}

}  // namespace movra::update
