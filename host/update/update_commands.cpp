// The updater feature: check the service's manifest, download and verify the installer, hand
// it to the system's installer. The page restarts the program afterwards (process:restart).
// Every step runs on the task pool; one at a time, since they share the found and downloaded
// update.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/config.h"
#include "app/host.h"
#include "app/log.h"
#include "update/http.h"
#include "update/installer.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/updater_texts.h"
#include "update/version.h"

namespace movra::update {
namespace {

using bridge::Args;
using bridge::Caller;
using bridge::Json;

constexpr std::uint64_t kMaxInstallerBytes = 256ULL * 1024 * 1024;

class Updater final : public Feature {
 public:
  explicit Updater(Host& host) : host_(host) {
    constexpr auto kTask = bridge::RunOn::TaskPool;
    constexpr auto kApp = bridge::Access::AppWindows;
    host.commands().add(
        "updater:check", [this](const Args&, const Caller&) { return exclusive([this] { return check(); }); }, kTask,
        kApp);
    host.commands().add(
        "updater:download",
        [this](const Args& args, const Caller& caller) {
          std::string version = args.string("version");
          return exclusive([&] { return download(version, caller.label); });
        },
        kTask, kApp);
    host.commands().add(
        "updater:install",
        [this](const Args& args, const Caller&) {
          std::string version = args.string("version");
          return exclusive([&] { return install(version); });
        },
        kTask, kApp);
  }

  // A download in progress must not hold the host's exit.
  void shutdown() override { cancel_ = true; }

 private:
  template <class Step>
  Result<Json> exclusive(Step step) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return fail(kBusy);
    return step();
  }

  Result<Json> check() {
    auto key = parse_public_key_base64(config::kUpdatePublicKey);
    if (!key) return fail("Check: this build has no valid update key: " + key.error());
    const std::string endpoint = std::string(config::kServiceOrigin) + "/downloads/latest.json";
    auto body = fetch_text(endpoint, kMaxManifestBytes, cancel_);
    if (!body) {
      // An answer other than the manifest: nothing is published (yet) at the endpoint.
      if (body.error().http_status != 0) return fail(std::string(kNoManifest) + ": " + body.error().message);
      return fail(body.error().message);
    }
    auto release = parse_manifest(*body, platform_key());
    if (!release) {
      if (release.error().kind == ManifestError::NoPlatform)
        return fail(std::string(kNoPlatformEntry) + " " + platform_key());
      return fail("Check: the update manifest is not valid: " + release.error().message);
    }
    log::host()->info("update check: {} published, {} running", release->version, config::kVersion);
    if (!is_newer(release->version, config::kVersion)) return Json(nullptr);
    found_ = *release;
    return Json{{"version", release->version},
                {"currentVersion", std::string(config::kVersion)},
                {"date", release->date},
                {"body", release->notes}};
  }

  Result<Json> download(const std::string& version, const std::string& label) {
    if (!found_ || found_->version != version)
      return fail("Download: no update to version " + version + " was found; check for updates again");
    auto key = parse_public_key_base64(config::kUpdatePublicKey);
    if (!key) return fail("Download: this build has no valid update key: " + key.error());
    auto signature = parse_signature_base64(found_->signature);
    if (!signature) return fail("Download: the update's " + signature.error());
    auto target = download_dir(config::kIdentifier) / installer_name(version);
    downloaded_.reset();
    auto emit = [this, &label](const Json& payload) { host_.events().emit_to(label, kProgressEvent, payload); };
    DownloadEvents events{
        .started =
            [&](std::optional<std::uint64_t> length) {
              Json p{{"event", "Started"}};
              if (length) p["contentLength"] = *length;
              emit(p);
            },
        .progress =
            [&](std::uint64_t chunk) {
              emit({{"event", "Progress"}, {"chunkLength", chunk}});
            },
        .finished =
            [&] {
              emit({{"event", "Finished"}});
            },
    };
    auto done = download_verified(found_->url, target, Verifier(*signature, *key), kMaxInstallerBytes, events, cancel_);
    if (!done) {
      log::host()->warn("update download of {} failed: {}", version, done.error());
      return Error{done.error()};
    }
    log::host()->info("update {} downloaded and verified", version);
    downloaded_ = Downloaded{version, target};
    return Json(nullptr);
  }

  Result<Json> install(const std::string& version) {
    if (!downloaded_ || downloaded_->version != version)
      return fail("Install: the update to version " + version + " has not been downloaded");
    log::host()->info("installing update {}", version);
    auto installed = install_package(downloaded_->file);
    if (!installed) {
      log::host()->warn("update install failed: {}", installed.error());
      return Error{installed.error()};
    }
    std::error_code ignored;
    std::filesystem::remove(downloaded_->file, ignored);
    downloaded_.reset();
    return Json(nullptr);
  }

  struct Downloaded {
    std::string version;
    std::filesystem::path file;
  };

  Host& host_;
  std::mutex mutex_;
  std::atomic<bool> cancel_{false};
  std::optional<Release> found_;
  std::optional<Downloaded> downloaded_;
};

std::unique_ptr<Feature> create(Host& host) { return std::make_unique<Updater>(host); }

const FeatureRegistration kRegistered{{"update", 50, &create}};

}  // namespace
}  // namespace movra::update
