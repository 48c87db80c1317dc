import type { ReactNode } from "react";
import { DeepLinkSignInListener } from "./DeepLinkSignIn";
import { PendingBar } from "./PendingBar";
import { WorkspaceRealtimeSync } from "./WorkspaceRealtimeSync";

/** The root wrapper of every page: pending-work bar, realtime sync and the deep-link sign-in. */
export function Providers({ children }: { children: ReactNode }) {
  return (
    <>
      <PendingBar />
      <WorkspaceRealtimeSync />
      <DeepLinkSignInListener />
      {children}
    </>
  );
}
