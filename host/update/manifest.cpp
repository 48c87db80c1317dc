#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include "update/version.h"

namespace movra::update {

namespace {

using Json = nlohmann::json;

Failure<ManifestFailure> invalid(std::string why) {
  return fail(ManifestFailure{ManifestError::Invalid, std::move(why)});
}

bool is_http_url(std::string_view url) {
  for (std::string_view scheme : {"https://", "http://"})
    if (url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme) return true;
  return false;
}

std::string optional_text(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

const char* platform_key() {
#if defined(_WIN32)
  return "windows-x86_64";
#else
  return "linux-x86_64";
#endif
}

Result<Release, ManifestFailure> parse_manifest(std::string_view body, std::string_view platform) {
  if (body.size() > kMaxManifestBytes) return invalid("larger than " + std::to_string(kMaxManifestBytes) + " bytes");
  Json doc = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return invalid("not a JSON object");
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return invalid("no version");
  Release release;
  release.version = normalized_version(version->get_ref<const std::string&>());
  if (release.version.empty()) return invalid("not a release version: " + version->get<std::string>().substr(0, 40));
  release.notes = optional_text(doc, "notes");
  release.date = optional_text(doc, "pub_date");
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return invalid("no platforms");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end())
    return fail(ManifestFailure{ManifestError::NoPlatform, "no entry for " + std::string(platform)});
  if (!entry->is_object()) return invalid("the entry for " + std::string(platform) + " is not an object");
  release.url = optional_text(*entry, "url");
  release.signature = optional_text(*entry, "signature");
  if (!is_http_url(release.url)) return invalid("the installer's url is not http(s)");
  if (release.signature.empty()) return invalid("no signature");
  return release;
}

}  // namespace movra::update
