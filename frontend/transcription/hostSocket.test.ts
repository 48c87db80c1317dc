import { describe, expect, it, vi } from "vitest";
import {
  HostWebSocket,
  openHostSpeechSocket,
  SPEECH_SOCKET_CLOSE_EVENT,
  SPEECH_SOCKET_MESSAGE_EVENT,
  type SpeechSocketHost,
} from "./hostSocket";
import type { SocketDeps } from "./liveSocket";

/** A host whose `speech_socket_open` answers are given by `open`; every call is recorded. */
function fakeHost(open: (args: Record<string, unknown>) => Promise<unknown>) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const host: SpeechSocketHost = {
    invoke(cmd, args) {
      calls.push([cmd, args]);
      if (cmd === "speech_socket_open") return open(args ?? {});
      return Promise.resolve(null);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((l) => l(payload));
  const listening = () => [...listeners.values()].reduce((n, s) => n + s.size, 0);
  return { host, calls, emit, listening };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/** A socket with every handler recording into `seen`. */
function watch(socket: HostWebSocket) {
  const seen: string[] = [];
  socket.onopen = () => seen.push("open");
  socket.onerror = () => seen.push("error");
  socket.onmessage = (e) => seen.push(`message ${String(e.data)}`);
  socket.onclose = (e) => seen.push(`close ${e.code} ${e.reason ?? ""}`);
  return seen;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("a speech socket kept by the host", () => {
  it("opens, carries its own texts both ways, and closes with the host's code", async () => {
    const answer = deferred<unknown>();
    const h = fakeHost(() => answer.promise);
    const socket = new HostWebSocket(h.host, "ws://svc/api/deepgram/ws?speaker=user", ["bearer", "tok"]);
    const seen = watch(socket);
    expect(h.calls[0]).toEqual(["speech_socket_open", { url: "ws://svc/api/deepgram/ws?speaker=user", protocols: ["bearer", "tok"] }]);
    expect(socket.readyState).toBe(0);
    // A message the host sent before its answer reached the page is not lost.
    h.emit(SPEECH_SOCKET_MESSAGE_EVENT, { id: 7, data: "early" });
    answer.resolve({ id: 7 });
    await settle();
    expect(socket.readyState).toBe(1);
    h.emit(SPEECH_SOCKET_MESSAGE_EVENT, { id: 7, data: '{"type":"Results"}' });
    h.emit(SPEECH_SOCKET_MESSAGE_EVENT, { id: 8, data: "another socket's" });
    socket.send('{"type":"KeepAlive"}');
    expect(() => socket.send(new Uint8Array(4))).toThrow(TypeError);
    await socket.feed("loopback");
    socket.close(4001, "dead-socket");
    expect(socket.readyState).toBe(2);
    h.emit(SPEECH_SOCKET_CLOSE_EVENT, { id: 8, code: 1000, reason: "" });
    h.emit(SPEECH_SOCKET_CLOSE_EVENT, { id: 7, code: 4001, reason: "dead-socket" });
    expect(seen).toEqual(["open", "message early", 'message {"type":"Results"}', "close 4001 dead-socket"]);
    expect(h.calls.slice(1)).toEqual([
      ["speech_socket_send", { id: 7, text: '{"type":"KeepAlive"}' }],
      ["speech_socket_feed", { id: 7, source: "loopback" }],
      ["speech_socket_close", { id: 7, code: 4001, reason: "dead-socket" }],
    ]);
    expect(socket.readyState).toBe(3);
    expect(h.listening()).toBe(0);
  });

  it("a refused open reports an error and a close, and tells why", async () => {
    const h = fakeHost(() => Promise.reject(new Error("speech socket: HTTP 401: bad token")));
    const refused = vi.fn();
    const socket = new HostWebSocket(h.host, "ws://svc/x", undefined, refused);
    const seen = watch(socket);
    await settle();
    expect(h.calls[0]).toEqual(["speech_socket_open", { url: "ws://svc/x" }]);
    expect(seen).toEqual(["error", "close 1006 speech socket: HTTP 401: bad token"]);
    expect(refused).toHaveBeenCalledWith("speech socket: HTTP 401: bad token");
    expect(h.listening()).toBe(0);
    await expect(socket.feed("microphone")).rejects.toThrow("not open");
  });

  it("closed while opening: never opens, and the host's socket is closed as soon as it exists", async () => {
    const answer = deferred<unknown>();
    const h = fakeHost(() => answer.promise);
    const socket = new HostWebSocket(h.host, "ws://svc/x");
    const seen = watch(socket);
    socket.close();
    answer.resolve({ id: 3 });
    await settle();
    expect(seen).toEqual(["close 1006 "]);
    expect(h.calls.at(-1)).toEqual(["speech_socket_close", { id: 3 }]);
  });
});

describe("opening through the host", () => {
  const socketDeps = (): SocketDeps => ({
    createWebSocket: () => {
      throw new Error("the page opens no socket of its own here");
    },
    fetch: vi.fn(async () => Response.json({ key: "tok-1" })),
    getApiUrl: (path) => `http://127.0.0.1:54321${path}`,
    getAccessToken: async () => "access-1",
    pageOrigin: () => null,
    serviceOrigin: "http://127.0.0.1:54321",
    speechOrigin: "https://api.deepgram.com",
    speechModel: "nova-3",
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  });
  const refuse = (reason: string) => () => Promise.reject(new Error(`speech socket: ${reason}`));
  const accept = (id: number) => () => Promise.resolve({ id });
  it.each([
    { name: "the proxy opens", proxy: accept(1), direct: accept(2), result: "proxy" },
    { name: "a refused proxy falls back to the direct path", proxy: refuse("HTTP 503"), direct: accept(2), result: "direct" },
    {
      name: "addresses the host will not reach: the page opens its own",
      proxy: refuse("ws://localhost:3000 is not one of the service's origins"),
      direct: refuse("wss://api.deepgram.com is not one of the service's origins"),
      result: null,
    },
    {
      name: "both refused by the service: the page's combined error",
      proxy: refuse("HTTP 503"),
      direct: refuse("HTTP 401"),
      result: "error",
    },
  ])("$name", async ({ proxy, direct, result }) => {
    const h = fakeHost((args) => (String(args.url).includes("/api/deepgram/ws") ? proxy() : direct()));
    const opening = openHostSpeechSocket(h.host, socketDeps(), "user", null, {});
    if (result === "error") {
      await expect(opening).rejects.toThrow(/Could not open transcription socket\. Proxy failed: .*Direct token path failed/);
      return;
    }
    const opened = await opening;
    expect(opened?.transport ?? null).toBe(result);
    if (!opened) return;
    await opened.feed("microphone");
    expect(h.calls.at(-1)).toEqual(["speech_socket_feed", { id: result === "proxy" ? 1 : 2, source: "microphone" }]);
    if (result === "direct") expect(h.calls.find(([, a]) => a?.protocols)?.[1]?.protocols).toEqual(["bearer", "tok-1"]);
  });
});
