#pragma once
// Texts the page tells apart: it shows "no published update" for the first two.
namespace movra::update {

// The endpoint answered, but not with a manifest (404 before the first release, ...).
inline constexpr const char* kNoManifest = "Check: no update manifest is published";
// A manifest without this platform.
inline constexpr const char* kNoPlatformEntry = "Check: the update manifest has no entry for";
inline constexpr const char* kBusy = "Update: another update step is running";
// Download progress, to the window that asked for the download.
inline constexpr const char* kProgressEvent = "updater://download-progress";

}  // namespace movra::update
