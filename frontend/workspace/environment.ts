// Where this page runs, and how it leaves for the sign-in screen. Kept apart so the API
// client, the session guard and the deep-link listener agree on one answer.

import { isHost } from "../bridge/host";

/** Paths on which a lost session never causes a redirect. */
const PUBLIC_PATHS = new Set(["/login", "/signup", "/auth/callback", "/forgot-password", "/reset-password", "/"]);

export function isPublicPath(path: string): boolean {
  return PUBLIC_PATHS.has(path) || path.startsWith("/auth/");
}

export function currentPath(): string {
  return typeof window === "undefined" ? "" : window.location.pathname;
}

const LIVE_OVERLAY_MODES = new Set(["overlay", "header", "panel"]);

/** The live overlay's page: "/desktop?overlay=overlay" (or "header", "panel"). */
export function isLiveOverlayPage(): boolean {
  if (typeof window === "undefined") return false;
  return LIVE_OVERLAY_MODES.has(new URLSearchParams(window.location.search).get("overlay") ?? "");
}

/**
 * The desktop window starts again at its splash; a browser tab goes to the web sign-in. The
 * live overlay never leaves: a call is running there, and its screen keeps the session and
 * tells the user how to sign in again to save it.
 */
export function navigateToSignIn(): void {
  if (typeof window === "undefined" || isLiveOverlayPage()) return;
  window.location.assign(isHost() ? "/desktop?screen=login" : "/login");
}
