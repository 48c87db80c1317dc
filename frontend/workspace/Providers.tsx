import type { ReactNode } from "react";
import { ThemeApplier, ToastHost, TooltipProvider } from "../ui";
import { DeepLinkSignInListener } from "./DeepLinkSignIn";
import { PageRestartNotice } from "./PageRestartNotice";
import { PendingBar } from "./PendingBar";
import { UsageReporter } from "./usage/UsageReporter";
import { WorkspaceRealtimeSync } from "./WorkspaceRealtimeSync";

/**
 * The root wrapper of every page: the theme, the pending-work bar, realtime sync, the
 * deep-link sign-in, usage reporting (only with a measurement id), the notice after a
 * reload that followed a crash, and the toast host.
 */
export function Providers({ children }: { children: ReactNode }) {
  return (
    <TooltipProvider delayDuration={350}>
      <ThemeApplier />
      <PendingBar />
      <WorkspaceRealtimeSync />
      <DeepLinkSignInListener />
      <UsageReporter />
      <PageRestartNotice />
      {children}
      <ToastHost />
    </TooltipProvider>
  );
}
