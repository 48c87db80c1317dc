#pragma once
// The file a download is saved to, made before anything is written to it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace movra::platform {

// Makes an empty file for a download in `dir` under the first free name of the suggested
// one ("name.pdf", "name (2).pdf", …; see download_name), exclusively and without following
// a link: finding the free name and taking it is one step, so a link planted under a name
// is passed over rather than followed, and two downloads of one name get a file each.
// Nothing when no file could be made.
std::optional<std::filesystem::path> create_download_file(const std::filesystem::path& dir, std::string_view suggested);

}  // namespace movra::platform
