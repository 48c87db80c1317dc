// Tells the service that a live surface is open: a report at once, one every 20 s, and a
// last one with active false that outlives the window closing.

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

export interface PresenceDeps {
  fetch: typeof fetch;
  getToken: () => Promise<string>;
  url: () => string;
  userAgent: () => string;
  inHost: () => boolean;
}

const defaultDeps: PresenceDeps = {
  fetch: (input, init) => fetch(input, init),
  getToken: getCachedAccessToken,
  url: () => getApiUrl(PRESENCE_PATH),
  userAgent: () => (typeof navigator === "undefined" ? "" : (navigator.userAgent ?? "")),
  inHost: isHost,
};

/** One report; never rejects. */
export async function sendPresence(active: boolean, deps: PresenceDeps = defaultDeps): Promise<void> {
  try {
    const token = await deps.getToken();
    const headers: Record<string, string> = { "Content-Type": "application/json" };
    if (token) headers.Authorization = `Bearer ${token}`;
    await deps.fetch(deps.url(), {
      method: "POST",
      headers,
      keepalive: true,
      body: JSON.stringify({ active, os: presenceOs(deps.userAgent()), surface: deps.inHost() ? "desktop" : "web" }),
    });
  } catch {
    // The next beat is the retry.
  }
}

/** Starts the heartbeat; the returned stop sends the last report. */
export function startPresence(deps: PresenceDeps = defaultDeps, interval = PRESENCE_INTERVAL_MS): () => void {
  void sendPresence(true, deps);
  const timer = setInterval(() => void sendPresence(true, deps), interval);
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    clearInterval(timer);
    void sendPresence(false, deps);
  };
}

export function useLivePresence(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    return startPresence();
  }, [active]);
}
