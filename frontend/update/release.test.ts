import { afterEach, describe, expect, it, vi } from "vitest";
import { FALLBACK_RELEASE, loadLatestRelease, releaseFromAnswer, resetLatestReleaseCache } from "./latestRelease";
import { APP_VERSION, isVersionNewer } from "./version";

describe("isVersionNewer", () => {
  it.each([
    ["1.0.41", "1.0.40", true],
    ["v1.1", "1.0.9", true],
    ["V2.0", "1.99.99", true],
    [" 1.0.41 ", "1.0.40", true],
    ["1.0.100", "1.0.99", true],
    ["1.0", "1.0.0", false],
    ["1.0.40", "1.0.40", false],
    ["1.0.39", "1.0.40", false],
    ["", "1.0", false],
    ["1.0", "", false],
    ["1.x", "1.0", false],
    ["1..2", "1.0", false],
    ["1.0.41-rc1", "1.0.40", true], // a part's leading digits count
  ])("%s against %s: %s", (a, b, expected) => {
    expect(isVersionNewer(a, b)).toBe(expected);
  });
});

describe("the latest release", () => {
  afterEach(() => resetLatestReleaseCache());

  const full = {
    version: "1.0.41",
    macDownloadUrl: "https://x/mac.dmg",
    macIntelDownloadUrl: "https://x/intel.dmg",
    winDownloadUrl: "https://x/win.exe",
  };

  it.each([
    ["a full answer", 200, full, full],
    ["extra members are dropped", 200, { ...full, tag: "v1.0.41", notes: "n" }, full],
    ["no winDownloadUrl", 200, { ...full, winDownloadUrl: undefined }, null],
    ["an empty member", 200, { ...full, macDownloadUrl: "" }, null],
    ["a member that is not text", 200, { ...full, version: 1.041 }, null],
    ["a failing status", 503, full, null],
    ["not an object", 200, "1.0.41", null],
    ["no body", 200, null, null],
  ])("%s", (_what, status, body, expected) => {
    expect(releaseFromAnswer(status, body)).toEqual(expected);
  });

  it("falls back to the running bundle's release, which is never newer than itself", () => {
    expect(FALLBACK_RELEASE).toMatchObject({ version: APP_VERSION, tag: `v${APP_VERSION}`, source: "fallback" });
    expect(FALLBACK_RELEASE.winDownloadUrl).toMatch(new RegExp(`/downloads/movra_${APP_VERSION}_x64-setup\\.exe$`));
    expect(isVersionNewer(FALLBACK_RELEASE.version, APP_VERSION)).toBe(false);
  });

  it("asks once while the request runs and keeps a good answer for the page", async () => {
    let answer!: (r: Response) => void;
    const fetcher = vi.fn(() => new Promise<Response>((resolve) => (answer = resolve)));
    const first = loadLatestRelease(fetcher as unknown as typeof fetch);
    const second = loadLatestRelease(fetcher as unknown as typeof fetch);
    answer(new Response(JSON.stringify(full), { status: 200 }));
    expect(await first).toEqual(full);
    expect(await second).toEqual(full);
    expect(await loadLatestRelease(fetcher as unknown as typeof fetch)).toEqual(full);
    expect(fetcher).toHaveBeenCalledTimes(1);
    const [url, init] = fetcher.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/releases\/version$/);
    expect(init).toMatchObject({ headers: { Accept: "application/json" }, cache: "no-store" });
  });

  it.each([
    ["a network error", () => Promise.reject(new TypeError("Failed to fetch"))],
    ["a body that is not JSON", () => Promise.resolve(new Response("<html>", { status: 200 }))],
    ["a missing member", () => Promise.resolve(new Response(JSON.stringify({ version: "9.9.9" }), { status: 200 }))],
  ])("%s leaves the fallback", async (_what, fetcher) => {
    expect(await loadLatestRelease(fetcher as unknown as typeof fetch)).toBeNull();
  });
});
