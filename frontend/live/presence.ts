// Tells the service that a live surface is open: a report at once, one every 20 s, and a
// report with active false when the surface goes away. A closed webview never unmounts
// its screen, so the page being hidden or closed ends the presence too, as a keep-alive
// request sent while the page is still there; it resumes when the page shows again.

import { useEffect } from "react";
import { isHost } from "../bridge/host";
import { getApiUrl } from "../workspace/apiUrl";
import { getCachedAccessToken } from "../workspace/apiClient";

export const PRESENCE_INTERVAL_MS = 20_000;
export const PRESENCE_PATH = "/api/live/presence";

export function presenceOs(userAgent: string): "mac" | "windows" | "linux" | "other" {
  if (/mac|iphone|ipad/i.test(userAgent)) return "mac";
  if (/win/i.test(userAgent)) return "windows";
  if (/linux|android/i.test(userAgent)) return "linux";
  return "other";
}

/** The page around the surface: whether it is hidden, and word when that changes or it closes. */
export interface PresencePage {
  hidden(): boolean;
  /** Calls back when the page is hidden or shown, and when it is being closed; answers the unsubscribe. */
  watch(changed: (closing: boolean) => void): () => void;
}

export interface PresenceDeps {
  fetch: typeof fetch;
  getToken: () => Promise<string>;
  url: () => string;
  userAgent: () => string;
  inHost: () => boolean;
  page?: PresencePage;
}

const documentPage: PresencePage = {
  hidden: () => typeof document !== "undefined" && document.visibilityState === "hidden",
  watch(changed) {
    if (typeof window === "undefined" || typeof document === "undefined") return () => {};
    const onVisibility = () => changed(false);
    const onHide = () => changed(true);
    const onShow = () => changed(false);
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("pagehide", onHide);
    window.addEventListener("pageshow", onShow);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("pagehide", onHide);
      window.removeEventListener("pageshow", onShow);
    };
  },
};

const defaultDeps: PresenceDeps = {
  fetch: (input, init) => fetch(input, init),
  getToken: getCachedAccessToken,
  url: () => getApiUrl(PRESENCE_PATH),
  userAgent: () => (typeof navigator === "undefined" ? "" : (navigator.userAgent ?? "")),
  inHost: isHost,
  page: documentPage,
};

/** Sends one report with the token at hand, in this turn of the page's loop; never throws. */
function post(active: boolean, token: string, deps: PresenceDeps): void {
  try {
    const headers: Record<string, string> = { "Content-Type": "application/json" };
    if (token) headers.Authorization = `Bearer ${token}`;
    deps
      .fetch(deps.url(), {
        method: "POST",
        headers,
        keepalive: true,
        body: JSON.stringify({ active, os: presenceOs(deps.userAgent()), surface: deps.inHost() ? "desktop" : "web" }),
      })
      .catch(() => {});
  } catch {
    // The next beat is the retry.
  }
}

/** One report; never rejects. */
export async function sendPresence(active: boolean, deps: PresenceDeps = defaultDeps): Promise<void> {
  let token: string;
  try {
    token = await deps.getToken();
  } catch {
    return;
  }
  post(active, token, deps);
}

/** Starts the heartbeat; the returned stop sends the last report. */
export function startPresence(deps: PresenceDeps = defaultDeps, interval = PRESENCE_INTERVAL_MS): () => void {
  // A page being closed gives no time to look a token up, so the reports that end the
  // presence go out at once with the token the last beat used.
  let lastToken: string | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;
  let shown = false;
  let stopped = false;

  const beat = async () => {
    let token: string;
    try {
      token = await deps.getToken();
    } catch {
      return;
    }
    lastToken = token;
    // A beat whose token came after the surface went away must not bring it back.
    if (shown && !stopped) post(true, token, deps);
  };

  const show = () => {
    if (shown || stopped) return;
    shown = true;
    void beat();
    timer = setInterval(() => void beat(), interval);
  };

  const hide = () => {
    if (!shown) return;
    shown = false;
    if (timer !== null) clearInterval(timer);
    timer = null;
    if (lastToken !== null) post(false, lastToken, deps);
    else void sendPresence(false, deps);
  };

  const unwatch = deps.page?.watch((closing) => {
    if (closing || deps.page?.hidden()) hide();
    else show();
  });
  if (!deps.page?.hidden()) show();

  return () => {
    if (stopped) return;
    unwatch?.();
    // The surface closes: one last report, unless going hidden already sent it.
    hide();
    stopped = true;
  };
}

export function useLivePresence(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    return startPresence();
  }, [active]);
}
