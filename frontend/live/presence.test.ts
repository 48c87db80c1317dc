import { afterEach, describe, expect, it, vi } from "vitest";
import { presenceOs, startPresence, type PresenceDeps } from "./presence";

describe("presence", () => {
  afterEach(() => vi.useRealTimers());

  it.each<[string, string]>([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "mac"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0)", "mac"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "linux"],
    ["Mozilla/5.0 (Linux; Android 14)", "linux"],
    ["curl/8", "other"],
  ])("os of %s is %s", (ua, os) => {
    expect(presenceOs(ua)).toBe(os);
  });

  it("reports at once, every 20 s, and a last keep-alive report on stop, ignoring failures", async () => {
    vi.useFakeTimers();
    const bodies: Array<Record<string, unknown>> = [];
    const inits: RequestInit[] = [];
    let fail = false;
    const deps: PresenceDeps = {
      fetch: vi.fn(async (_url, init) => {
        inits.push(init!);
        bodies.push(JSON.parse(String(init!.body)));
        if (fail) throw new TypeError("offline");
        return new Response(null, { status: 401 });
      }) as unknown as typeof fetch,
      getToken: async () => "tok",
      url: () => "https://svc.example/api/live/presence",
      userAgent: () => "Windows",
      inHost: () => true,
    };
    const stop = startPresence(deps);
    await vi.advanceTimersByTimeAsync(0);
    fail = true;
    await vi.advanceTimersByTimeAsync(40_000);
    stop();
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bodies.map((b) => b.active)).toEqual([true, true, true, false]);
    expect(bodies[3]).toEqual({ active: false, os: "windows", surface: "desktop" });
    expect(inits[3]).toMatchObject({ method: "POST", keepalive: true });
    expect(new Headers(inits[3].headers).get("Authorization")).toBe("Bearer tok");
  });

  /** A page the test hides, shows and closes, and the reports it sees. */
  function pageHarness(startHidden = false) {
    let hidden = startHidden;
    let changed: ((closing: boolean) => void) | null = null;
    const sent: Array<{ active: boolean; keepalive: boolean | undefined; authorization: string | null }> = [];
    const deps: PresenceDeps = {
      fetch: vi.fn(async (_url, init) => {
        sent.push({
          active: JSON.parse(String(init!.body)).active,
          keepalive: init!.keepalive,
          authorization: new Headers(init!.headers).get("Authorization"),
        });
        return new Response(null, { status: 204 });
      }) as unknown as typeof fetch,
      getToken: async () => "tok",
      url: () => "https://svc.example/api/live/presence",
      userAgent: () => "Linux",
      inHost: () => true,
      page: {
        hidden: () => hidden,
        watch: (fn) => {
          changed = fn;
          return () => void (changed = null);
        },
      },
    };
    return {
      deps,
      sent,
      active: () => sent.map((r) => r.active),
      setHidden(value: boolean) {
        hidden = value;
        changed?.(false);
      },
      close: () => changed?.(true),
      watching: () => changed !== null,
    };
  }

  it("ends the presence at once, as a keep-alive request, when the page is hidden or closed, and resumes when it shows", async () => {
    vi.useFakeTimers();
    const page = pageHarness();
    const stop = startPresence(page.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(page.active()).toEqual([true]);

    // Sent in the same turn: a page going away may not get another.
    page.setHidden(true);
    expect(page.active()).toEqual([true, false]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(page.active()).toEqual([true, false]);

    page.setHidden(false);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(page.active()).toEqual([true, false, true, true]);

    page.close();
    expect(page.sent.at(-1)).toEqual({ active: false, keepalive: true, authorization: "Bearer tok" });
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(page.active()).toEqual([true, false, true, true, false]);
    expect(page.watching()).toBe(false);
  });

  it("a page hidden from the start reports nothing until it shows", async () => {
    vi.useFakeTimers();
    const page = pageHarness(true);
    const stop = startPresence(page.deps);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(page.active()).toEqual([]);
    page.setHidden(false);
    await vi.advanceTimersByTimeAsync(0);
    stop();
    expect(page.active()).toEqual([true, false]);
  });
});
