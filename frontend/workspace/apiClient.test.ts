import { describe, expect, it, vi } from "vitest";
import { createApiFetch, createUnauthorizedCheck, type ApiFetchDeps } from "./apiClient";
import { resolveApiUrl } from "./apiUrl";

type Step = number | "network" | "abort";

function harness(steps: Step[], options: Partial<ApiFetchDeps> = {}) {
  const requests: Array<{ url: string; init: RequestInit }> = [];
  const waits: number[] = [];
  const onUnauthorized = vi.fn();
  let i = 0;
  const deps: ApiFetchDeps = {
    fetch: async (input, init) => {
      requests.push({ url: typeof input === "string" ? input : (input as Request).url, init: init ?? {} });
      const step = steps[Math.min(i++, steps.length - 1)];
      if (step === "network") throw new TypeError("Failed to fetch");
      if (step === "abort") throw new DOMException("The operation was aborted.", "AbortError");
      return new Response(null, { status: step });
    },
    getToken: async () => "tok",
    inHost: () => true,
    resolveUrl: (p) => resolveApiUrl(p, { inHost: true, serviceOrigin: "https://svc.example", productionOrigin: "" }),
    sleep: async (ms) => void waits.push(ms),
    random: () => 0.999,
    onUnauthorized,
    ...options,
  };
  return { apiFetch: createApiFetch(deps), requests, waits, onUnauthorized };
}

describe("apiFetch retries", () => {
  it.each<[string, string, Step[], number | "reject", number]>([
    ["GET 503 x3 resolves with the third 503", "GET", [503, 503, 503], 503, 3],
    ["GET 503 then 200 resolves with the 200", "GET", [503, 200], 200, 2],
    ["GET 404 returns at once", "GET", [404, 200], 404, 1],
    ["HEAD 429 is retried", "HEAD", [429, 204], 204, 2],
    ["POST 503 is not repeated", "POST", [503, 200], 503, 1],
    ["PATCH network failure rejects at once", "PATCH", ["network", 200], "reject", 1],
    ["GET network failure three times rejects after three attempts", "GET", ["network", "network", "network"], "reject", 3],
    ["GET network failure then 200 recovers", "GET", ["network", 200], 200, 2],
    ["an abort rejects without another attempt", "GET", ["abort", 200], "reject", 1],
  ])("%s", async (_name, method, steps, outcome, attempts) => {
    const h = harness(steps);
    const call = h.apiFetch("/api/x", { method });
    if (outcome === "reject") await expect(call).rejects.toBeDefined();
    else expect((await call).status).toBe(outcome);
    expect(h.requests).toHaveLength(attempts);
  });

  it("waits 250–499 ms and then 500–749 ms between attempts", async () => {
    for (const random of [0, 0.999]) {
      const h = harness(["network", "network", "network"], { random: () => random });
      await expect(h.apiFetch("/api/x")).rejects.toBeInstanceOf(TypeError);
      expect(h.waits).toEqual(random === 0 ? [250, 500] : [499, 749]);
    }
  });
});

describe("apiFetch request", () => {
  it("sets the bearer token over the caller's, resolves the path and forces same-origin credentials in the host", async () => {
    const h = harness([200]);
    await h.apiFetch("api/meetings", { headers: { Authorization: "Basic x", "Content-Type": "application/json" }, credentials: "include" });
    const { url, init } = h.requests[0];
    const headers = new Headers(init.headers);
    expect(url).toBe("https://svc.example/api/meetings");
    expect(headers.get("Authorization")).toBe("Bearer tok");
    expect(headers.get("Content-Type")).toBe("application/json");
    expect(init.credentials).toBe("same-origin");
  });

  it("without a session sends no Authorization and leaves a browser's credentials alone", async () => {
    const h = harness([200], { getToken: async () => "", inHost: () => false });
    await h.apiFetch("/api/x", { credentials: "include" });
    const init = h.requests[0].init;
    expect(new Headers(init.headers).has("Authorization")).toBe(false);
    expect(init.credentials).toBe("include");
  });

  it("takes the method from a request object and does not merge its headers", async () => {
    const h = harness([503, 200]);
    const req = new Request("https://svc.example/api/r", { method: "POST", headers: { "X-Own": "1" }, body: "{}" });
    expect((await h.apiFetch(req)).status).toBe(503);
    expect(h.requests).toHaveLength(1);
    expect(new Headers(h.requests[0].init.headers).has("X-Own")).toBe(false);
  });

  it("hands a 401 to the caller and starts the user check", async () => {
    const h = harness([401]);
    expect((await h.apiFetch("/api/x", { method: "POST" })).status).toBe(401);
    expect(h.onUnauthorized).toHaveBeenCalledTimes(1);
  });
});

describe("unauthorized check", () => {
  it.each<[string, string, { user: unknown } | "throws", boolean]>([
    ["a gone user on /desktop navigates", "/desktop", { user: null }, true],
    ["a failing user read navigates", "/desktop", "throws", true],
    ["a valid user leaves the window where it is", "/desktop", { user: { id: "u" } }, false],
    ["nothing is navigated on /login", "/login", { user: null }, false],
    ["nothing is navigated under /auth/", "/auth/callback", { user: null }, false],
  ])("%s", async (_name, path, answer, navigates) => {
    const navigate = vi.fn();
    const check = createUnauthorizedCheck({
      getUser: async () => {
        if (answer === "throws") throw new Error("network");
        return { data: answer };
      },
      path: () => path,
      navigate,
    });
    await check();
    expect(navigate).toHaveBeenCalledTimes(navigates ? 1 : 0);
  });

  it("runs one user check for 401s that arrive together, and a new one afterwards", async () => {
    let release!: () => void;
    const getUser = vi.fn(() => new Promise<{ data: { user: null } }>((r) => (release = () => r({ data: { user: null } }))));
    const navigate = vi.fn();
    const check = createUnauthorizedCheck({ getUser, path: () => "/desktop", navigate });
    const all = Promise.all([check(), check(), check()]);
    release();
    await all;
    expect(getUser).toHaveBeenCalledTimes(1);
    expect(navigate).toHaveBeenCalledTimes(1);
    const again = check();
    release();
    await again;
    expect(getUser).toHaveBeenCalledTimes(2);
  });
});
