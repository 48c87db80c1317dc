import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeSocket } from "../tests/fakeSocket";
import {
  createLiveTranscribeSocket,
  directSocketUrl,
  openWebSocket,
  proxySocketUrl,
  requestSpeechToken,
  type SocketDeps,
} from "./liveSocket";

function deps(overrides: Partial<SocketDeps> = {}): SocketDeps {
  return {
    createWebSocket: (url, protocols) => new FakeSocket(url, protocols),
    fetch: vi.fn(async () => Response.json({ key: "tok-1" })),
    getApiUrl: (path) => `http://127.0.0.1:54321${path}`,
    getAccessToken: async () => "access-1",
    pageOrigin: () => null,
    serviceOrigin: "http://127.0.0.1:54321",
    speechOrigin: "https://api.deepgram.com",
    speechModel: "nova-3",
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    ...overrides,
  };
}

beforeEach(() => {
  FakeSocket.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("socket addresses", () => {
  it.each([
    [
      "interviewer",
      ["React", "Kafka"],
      { lowLatency: true },
      "ws://127.0.0.1:54321/api/deepgram/ws?speaker=interviewer&latency=fast&keyterms=React%2CKafka",
    ],
    ["user", null, undefined, "ws://127.0.0.1:54321/api/deepgram/ws?speaker=user"],
    ["user", [], { lowLatency: false }, "ws://127.0.0.1:54321/api/deepgram/ws?speaker=user"],
    [
      "interviewer",
      ["Ada Lovelace", "Node.js"],
      {},
      "ws://127.0.0.1:54321/api/deepgram/ws?speaker=interviewer&keyterms=Ada+Lovelace%2CNode.js",
    ],
  ] as const)("proxy for %s with %j and %j", (speaker, keyterms, options, url) => {
    expect(proxySocketUrl(deps(), speaker, keyterms, options)).toBe(url);
  });

  it("sends at most 50 key terms", () => {
    const terms = Array.from({ length: 60 }, (_, i) => `t${i}`);
    const query = new URL(proxySocketUrl(deps(), "interviewer", terms)).searchParams;
    expect(query.get("keyterms")!.split(",")).toEqual(terms.slice(0, 50));
  });

  it.each([
    [
      "an absolute https API address",
      { getApiUrl: (p: string) => `https://api.movra.app${p}` },
      "wss://api.movra.app/api/deepgram/ws?speaker=user",
    ],
    [
      "a page path resolved against the page",
      { getApiUrl: (p: string) => p, pageOrigin: () => "https://movra.app" },
      "wss://movra.app/api/deepgram/ws?speaker=user",
    ],
    [
      "a path without a page origin",
      { getApiUrl: (p: string) => p, serviceOrigin: "http://10.0.0.2:8080" },
      "ws://10.0.0.2:8080/api/deepgram/ws?speaker=user",
    ],
  ])("proxy from %s", (_name, overrides, url) => {
    expect(proxySocketUrl(deps(overrides), "user", null)).toBe(url);
  });

  it("direct address carries the fixed recognition settings only", () => {
    expect(directSocketUrl("https://api.deepgram.com", "nova-3")).toBe(
      "wss://api.deepgram.com/v1/listen?model=nova-3&language=en-US&smart_format=false&punctuate=false&filler_words=true" +
        "&interim_results=true&endpointing=800&utterance_end_ms=1200&vad_events=true&encoding=linear16&sample_rate=16000&channels=1",
    );
    expect(new URL(directSocketUrl("http://127.0.0.1:54321", " ")).searchParams.get("model")).toBe("nova-3");
    expect(directSocketUrl("http://127.0.0.1:54321", "nova-2")).toMatch(/^ws:\/\/127\.0\.0\.1:54321\/v1\/listen\?model=nova-2&/);
  });
});

describe("the open rule", () => {
  it("resolves on open, with binary data as array buffers", async () => {
    const opening = openWebSocket(deps(), "ws://x/");
    const socket = FakeSocket.created[0];
    expect(socket.binaryType).toBe("arraybuffer");
    socket.open();
    await expect(opening).resolves.toBe(socket);
    expect(socket.onopen).toBeNull();
  });

  it.each([
    ["an error", (s: FakeSocket) => s.onerror?.({})],
    ["a close", (s: FakeSocket) => s.drop(1006)],
  ])("fails on %s before opening", async (_name, happen) => {
    const opening = openWebSocket(deps(), "ws://x/");
    happen(FakeSocket.created[0]);
    await expect(opening).rejects.toThrow("WebSocket open failed");
  });

  it("gives up after 6 s and closes the socket", async () => {
    const opening = openWebSocket(deps(), "ws://x/");
    const failed = expect(opening).rejects.toThrow("WebSocket open timeout");
    await vi.advanceTimersByTimeAsync(5999);
    expect(FakeSocket.created[0].closedWith).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await failed;
    expect(FakeSocket.created[0].closedWith).toEqual({ code: undefined, reason: undefined });
  });

  it("fails when the socket cannot even be made", async () => {
    const throwing = deps({
      createWebSocket: () => {
        throw new SyntaxError("bad URL");
      },
    });
    await expect(openWebSocket(throwing, "nope")).rejects.toThrow("bad URL");
  });
});

describe("the token request", () => {
  const answer = (body: unknown, status = 200, statusText = "") =>
    vi.fn(async () => new Response(typeof body === "string" ? body : JSON.stringify(body), { status, statusText }));

  it("asks with the user's access token", async () => {
    const fetch = answer({ key: " tok-9 " });
    expect(await requestSpeechToken(deps({ fetch }))).toBe("tok-9");
    expect(fetch).toHaveBeenCalledWith("http://127.0.0.1:54321/api/deepgram/token", {
      method: "GET",
      headers: { Authorization: "Bearer access-1" },
    });
  });

  it("asks without a header when signed out", async () => {
    const fetch = answer({ key: "k" });
    await requestSpeechToken(deps({ fetch, getAccessToken: async () => "" }));
    expect(fetch).toHaveBeenCalledWith(expect.any(String), { method: "GET", headers: {} });
  });

  it.each([
    ["a key of spaces", answer({ key: "   " }), "/api/deepgram/token did not return a temporary token."],
    ["no key", answer({}), "/api/deepgram/token did not return a temporary token."],
    ["an unreadable body", answer("<html>"), "/api/deepgram/token did not return a temporary token."],
    [
      "a refusal with the service's reason",
      answer({ error: " Unauthorized " }, 401, "Unauthorized!"),
      "/api/deepgram/token returned 401: Unauthorized",
    ],
    ["a refusal without reason", answer("", 503, "Service Unavailable"), "/api/deepgram/token returned 503: Service Unavailable"],
    ["a network error", vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))), "Failed to fetch"],
  ])("%s fails", async (_name, fetch, message) => {
    await expect(requestSpeechToken(deps({ fetch: fetch as typeof globalThis.fetch }))).rejects.toThrow(
      `Deepgram token request failed: ${message}`,
    );
  });
});

describe("createLiveTranscribeSocket", () => {
  it("uses the proxy when it opens", async () => {
    const d = deps();
    const opening = createLiveTranscribeSocket(d, "user", null, null);
    FakeSocket.created[0].open();
    expect(await opening).toEqual({ socket: FakeSocket.created[0], transport: "proxy" });
    expect(d.fetch).not.toHaveBeenCalled();
  });

  it("goes direct at once when the proxy fails, with the token as second subprotocol", async () => {
    const opening = createLiveTranscribeSocket(deps(), "interviewer", ["React"], { lowLatency: true });
    FakeSocket.created[0].fail();
    await vi.waitFor(() => expect(FakeSocket.created).toHaveLength(2));
    const direct = FakeSocket.created[1];
    expect(direct.url).toMatch(/^wss:\/\/api\.deepgram\.com\/v1\/listen\?model=nova-3&/);
    expect(direct.url).not.toMatch(/speaker|keyterm|latency/);
    expect(direct.protocols).toEqual(["bearer", "tok-1"]);
    direct.open();
    expect(await opening).toEqual({ socket: direct, transport: "direct" });
  });

  it("names both failures when neither path opens", async () => {
    const fetch = vi.fn(async () => Response.json({ error: "no session" }, { status: 401 }));
    const opening = createLiveTranscribeSocket(deps({ fetch }), "user");
    const failed = expect(opening).rejects.toThrow(
      "Could not open transcription socket. Proxy failed: WebSocket open timeout. " +
        "Direct token path failed: Deepgram token request failed: /api/deepgram/token returned 401: no session",
    );
    await vi.advanceTimersByTimeAsync(6000);
    await failed;
    expect(FakeSocket.created).toHaveLength(1);
  });

  it("reports a direct socket that does not open", async () => {
    const opening = createLiveTranscribeSocket(deps(), "user");
    FakeSocket.created[0].fail();
    await vi.waitFor(() => expect(FakeSocket.created).toHaveLength(2));
    FakeSocket.created[1].fail();
    await expect(opening).rejects.toThrow("Proxy failed: WebSocket open failed. Direct token path failed: WebSocket open failed");
  });
});
