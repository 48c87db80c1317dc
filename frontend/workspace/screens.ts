// The workspace window's screens, for the shell. The session detail (Markdown and the
import "./screens.css";
// highlighter) is loaded when it first opens.

import { lazy } from "react";

export { DesktopLaunchPanel, type LaunchRequest } from "./launch/DesktopLaunchPanel";
export { DesktopAssistantsPanel } from "./assistants/DesktopAssistantsPanel";
export { DesktopDocumentsPanel } from "./documents/DesktopDocumentsPanel";
export { DesktopHistoryPanel } from "./sessions/DesktopHistoryPanel";
export { DesktopInsightsPanel } from "./sessions/DesktopInsightsPanel";
export { DesktopSupportPanel, type SupportTab } from "./support/DesktopSupportPanel";
export { DesktopProfilePanel } from "./settings/DesktopProfilePanel";
export { DESKTOP_MORE_LINK_ITEMS, desktopMoreAbsoluteUrl } from "./support/links";
export { assistantIdOf } from "./assistants/contextForm";
export const DesktopHistoryDetailPanel = lazy(() =>
  import("./sessions/DesktopHistoryDetailPanel").then((m) => ({ default: m.DesktopHistoryDetailPanel })),
);
