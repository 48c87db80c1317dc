#pragma once
// The windows the application knows by name. The page finds them by these labels, and
// only they are granted the platform operations.
#include <string_view>

namespace movra::windows {

inline constexpr std::string_view kMain = "main";        // the workspace, created at start-up
inline constexpr std::string_view kOverlay = "overlay";  // the live overlay, created by the page

// The page every application window starts from ("/desktop?overlay=overlay" for the overlay).
inline constexpr std::string_view kStartPage = "/desktop";

inline bool is_app_window(std::string_view label) { return label == kMain || label == kOverlay; }

}  // namespace movra::windows
