// The labels of the app's windows, in one place.

export const MAIN_LABEL = "main";
export const OVERLAY_LABEL = "overlay";

// Labels of the earlier two-window overlay. Nothing creates them any more, but an old
// session may have left one behind, so every overlay clean-up closes them as well.
export const LEGACY_OVERLAY_LABELS = ["overlay-header", "overlay-panel"] as const;
