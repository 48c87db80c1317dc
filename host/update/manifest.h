#pragma once
// The update manifest the service publishes at <origin>/downloads/latest.json:
//   {"version": "1.0.41", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of the .minisig>"}}}
// Parsing is a pure function over the body, so it is unit-tested and fuzzed without a network.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace movra::update {

// The manifest entry for one platform ("linux-x86_64", "windows-x86_64").
struct Release {
  std::string version;  // normalised: no leading "v"
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;

// The platform key this build installs: the operating system, "-", the architecture.
const char* platform_key();

enum class ManifestError {
  Invalid,     // not a manifest: not JSON, a member missing or mistyped, a bad version or url
  NoPlatform,  // a valid manifest without an entry for the platform asked for
};

struct ManifestFailure {
  ManifestError kind;
  std::string message;
};

Result<Release, ManifestFailure> parse_manifest(std::string_view body, std::string_view platform);

}  // namespace movra::update
