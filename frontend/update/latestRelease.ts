import { useEffect, useState } from "react";
import { getApiUrl } from "../workspace/apiUrl";
import { APP_VERSION, MAC_ARM_DOWNLOAD_URL, MAC_INTEL_DOWNLOAD_URL, WIN_DOWNLOAD_URL } from "./version";

export interface ReleaseInfo {
  version: string;
  macDownloadUrl: string;
  macIntelDownloadUrl: string;
  winDownloadUrl: string;
  /** Only in the built-in fallback. */
  tag?: string;
  source?: "fallback";
}

/** The running bundle's own release: what the page assumes until the service says otherwise. */
export const FALLBACK_RELEASE: ReleaseInfo = {
  version: APP_VERSION,
  tag: `v${APP_VERSION}`,
  macDownloadUrl: MAC_ARM_DOWNLOAD_URL,
  macIntelDownloadUrl: MAC_INTEL_DOWNLOAD_URL,
  winDownloadUrl: WIN_DOWNLOAD_URL,
  source: "fallback",
};

const MEMBERS = ["version", "macDownloadUrl", "macIntelDownloadUrl", "winDownloadUrl"] as const;

/** The release from an answer of "/api/releases/version", or null when it is not one. */
export function releaseFromAnswer(status: number, body: unknown): ReleaseInfo | null {
  if (status < 200 || status > 299 || typeof body !== "object" || body === null) return null;
  const record = body as Record<string, unknown>;
  if (!MEMBERS.every((key) => typeof record[key] === "string" && record[key] !== "")) return null;
  const [version, macDownloadUrl, macIntelDownloadUrl, winDownloadUrl] = MEMBERS.map((key) => record[key] as string);
  return { version, macDownloadUrl, macIntelDownloadUrl, winDownloadUrl };
}

async function requestRelease(fetcher: typeof fetch): Promise<ReleaseInfo | null> {
  try {
    const res = await fetcher(getApiUrl("/api/releases/version"), { headers: { Accept: "application/json" }, cache: "no-store" });
    return releaseFromAnswer(res.status, await res.json().catch(() => null));
  } catch {
    return null;
  }
}

/** The page's one request and its answer, shared by every user of the hook. */
let cached: ReleaseInfo | null = null;
let pending: Promise<ReleaseInfo | null> | null = null;

/** The latest release: cached once the service answered, else started once and shared. */
export function loadLatestRelease(fetcher: typeof fetch = fetch): Promise<ReleaseInfo | null> {
  if (cached) return Promise.resolve(cached);
  pending ??= requestRelease(fetcher).then((release) => {
    if (release) cached = release;
    return release;
  });
  return pending;
}

/** For tests: forget the page's answer. */
export function resetLatestReleaseCache(): void {
  cached = null;
  pending = null;
}

export function useLatestRelease(): ReleaseInfo {
  const [release, setRelease] = useState<ReleaseInfo>(() => cached ?? FALLBACK_RELEASE);
  useEffect(() => {
    if (cached) return;
    let live = true;
    void loadLatestRelease().then((r) => {
      if (live && r) setRelease(r);
    });
    return () => {
      live = false;
    };
  }, []);
  return release;
}
