// Opening one speaker's transcription socket: through the service's proxy when it answers,
// else straight to the speech service with a short-lived token the service hands out.

import type { Speaker } from "./liveEvents";

export const PROXY_PATH = "/api/deepgram/ws";
export const TOKEN_PATH = "/api/deepgram/token";
export const DIRECT_PATH = "/v1/listen";
export const OPEN_TIMEOUT_MS = 6000;
export const MAX_QUERY_KEYTERMS = 50;
export const DEFAULT_SPEECH_MODEL = "nova-3";

export type Transport = "proxy" | "direct";

export interface SocketOptions {
  lowLatency?: boolean;
}

/** The parts of a WebSocket the client uses, so tests and other runtimes can supply one. */
export interface LiveWebSocket {
  readonly readyState: number;
  readonly bufferedAmount: number;
  binaryType: string;
  onopen: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: { code: number; reason?: string }) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  send(data: string | ArrayBufferLike | ArrayBufferView): void;
  close(code?: number, reason?: string): void;
}

export type WebSocketFactory = (url: string, protocols?: string[]) => LiveWebSocket;

export const WS_OPEN = 1;

export interface OpenedSocket {
  socket: LiveWebSocket;
  transport: Transport;
}

export interface SocketDeps {
  createWebSocket: WebSocketFactory;
  fetch: typeof fetch;
  getApiUrl(path: string): string;
  getAccessToken(): Promise<string>;
  /** The page's origin, when it has one a URL can be resolved against. */
  pageOrigin(): string | null;
  serviceOrigin: string;
  /** Origin of the speech service's live endpoint (https: becomes wss:). */
  speechOrigin: string;
  speechModel: string;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

function webSocketScheme(url: URL): string {
  return url.protocol === "https:" || url.protocol === "wss:" ? "wss:" : "ws:";
}

/** The proxy's address: the API path on the page's (or service's) origin, form-encoded query. */
export function proxySocketUrl(
  deps: Pick<SocketDeps, "getApiUrl" | "pageOrigin" | "serviceOrigin">,
  speaker: Speaker,
  keyterms: readonly string[] | null | undefined,
  options: SocketOptions = {},
): string {
  const url = new URL(deps.getApiUrl(PROXY_PATH), deps.pageOrigin() ?? deps.serviceOrigin);
  const query = new URLSearchParams({ speaker });
  if (options.lowLatency) query.set("latency", "fast");
  if (keyterms && keyterms.length > 0) query.set("keyterms", keyterms.slice(0, MAX_QUERY_KEYTERMS).join(","));
  return `${webSocketScheme(url)}//${url.host}${url.pathname}?${query}`;
}

/** The speech service's live endpoint as the client always configures it. */
export function directSocketUrl(speechOrigin: string, model: string): string {
  const url = new URL(DIRECT_PATH, speechOrigin);
  const query = new URLSearchParams({
    model: model.trim() || DEFAULT_SPEECH_MODEL,
    language: "en-US",
    smart_format: "false",
    punctuate: "false",
    filler_words: "true",
    interim_results: "true",
    endpointing: "800",
    utterance_end_ms: "1200",
    vad_events: "true",
    encoding: "linear16",
    sample_rate: "16000",
    channels: "1",
  });
  return `${webSocketScheme(url)}//${url.host}${url.pathname}?${query}`;
}

/** Resolves once the socket opens; fails on an error or close first, or after the time limit. */
export function openWebSocket(
  deps: Pick<SocketDeps, "createWebSocket" | "setTimeout" | "clearTimeout">,
  url: string,
  protocols?: string[],
) {
  return new Promise<LiveWebSocket>((resolve, reject) => {
    let socket: LiveWebSocket;
    try {
      socket = deps.createWebSocket(url, protocols);
    } catch (error) {
      reject(error instanceof Error ? error : new Error(String(error)));
      return;
    }
    socket.binaryType = "arraybuffer";
    const settle = (error: Error | null) => {
      deps.clearTimeout(timer);
      socket.onopen = socket.onerror = socket.onclose = null;
      if (error) reject(error);
      else resolve(socket);
    };
    const timer = deps.setTimeout(() => {
      try {
        socket.close();
      } catch {
        // Closing a socket that never connected.
      }
      settle(new Error("WebSocket open timeout"));
    }, OPEN_TIMEOUT_MS);
    socket.onopen = () => settle(null);
    // A refused connection reports an error and then a close; either one settles it.
    socket.onerror = socket.onclose = () => settle(new Error("WebSocket open failed"));
  });
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The short-lived token for the direct path; fails with the service's reason. */
export async function requestSpeechToken(deps: Pick<SocketDeps, "fetch" | "getApiUrl" | "getAccessToken">): Promise<string> {
  try {
    const accessToken = await deps.getAccessToken();
    const headers: Record<string, string> = accessToken ? { Authorization: `Bearer ${accessToken}` } : {};
    const response = await deps.fetch(deps.getApiUrl(TOKEN_PATH), { method: "GET", headers });
    let body: Record<string, unknown> = {};
    try {
      const parsed: unknown = await response.json();
      if (typeof parsed === "object" && parsed !== null) body = parsed as Record<string, unknown>;
    } catch {
      // An unreadable body counts as an empty one.
    }
    if (!response.ok) {
      const reason = typeof body.error === "string" && body.error.trim() !== "" ? body.error.trim() : response.statusText;
      throw new Error(`${TOKEN_PATH} returned ${response.status}: ${reason}`);
    }
    const key = typeof body.key === "string" ? body.key.trim() : "";
    if (!key) throw new Error(`${TOKEN_PATH} did not return a temporary token.`);
    return key;
  } catch (error) {
    throw new Error(`Deepgram token request failed: ${messageOf(error)}`, { cause: error });
  }
}

/** One speaker's socket, by the proxy or else directly; the combined reason when neither opens. */
export async function createLiveTranscribeSocket(
  deps: SocketDeps,
  speaker: Speaker,
  keyterms?: readonly string[] | null,
  options?: SocketOptions | null,
): Promise<OpenedSocket> {
  let proxyError: string;
  try {
    const socket = await openWebSocket(deps, proxySocketUrl(deps, speaker, keyterms, options ?? {}));
    return { socket, transport: "proxy" };
  } catch (error) {
    proxyError = messageOf(error);
  }
  try {
    const token = await requestSpeechToken(deps);
    const socket = await openWebSocket(deps, directSocketUrl(deps.speechOrigin, deps.speechModel), ["bearer", token]);
    return { socket, transport: "direct" };
  } catch (error) {
    throw new Error(`Could not open transcription socket. Proxy failed: ${proxyError}. Direct token path failed: ${messageOf(error)}`, {
      cause: error,
    });
  }
}
