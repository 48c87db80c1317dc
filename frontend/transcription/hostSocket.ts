// A speech socket the host opens and keeps, seen by the page as a WebSocket: the page still
// decides when it opens, what texts it carries and when it closes, while a native capture's
// audio goes from the host's reader straight into it (`feed`), never through the page.

import type { Speaker } from "./liveEvents";
import {
  createLiveTranscribeSocket,
  type LiveWebSocket,
  type OpenedSocket,
  type SocketDeps,
  type SocketOptions,
  type WebSocketFactory,
} from "./liveSocket";

export const SPEECH_SOCKET_MESSAGE_EVENT = "speech-socket-message";
export const SPEECH_SOCKET_CLOSE_EVENT = "speech-socket-close";

/** The host's readers whose audio can be handed to a socket. */
export type HostAudioSource = "loopback" | "microphone";

export interface SpeechSocketHost {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

const CONNECTING = 0;
const OPEN = 1;
const CLOSING = 2;
const CLOSED = 3;
const ABNORMAL_CLOSE = 1006;

interface SocketEvent {
  id?: unknown;
  data?: unknown;
  code?: unknown;
  reason?: unknown;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class HostWebSocket implements LiveWebSocket {
  readyState = CONNECTING;
  /** The host queues and drains the audio itself; the page never holds any. */
  readonly bufferedAmount = 0;
  binaryType = "arraybuffer";
  onopen: LiveWebSocket["onopen"] = null;
  onerror: LiveWebSocket["onerror"] = null;
  onclose: LiveWebSocket["onclose"] = null;
  onmessage: LiveWebSocket["onmessage"] = null;

  private id: number | null = null;
  private closeAsked: { code?: number; reason?: string } | null = null;
  private readonly unlisten: (() => void)[] = [];
  /** Events that came before the open's answer named this socket's id. */
  private early: [string, SocketEvent][] = [];

  constructor(
    private readonly host: SpeechSocketHost,
    readonly url: string,
    protocols?: string[],
    /** Told the host's reason when it refuses to open the socket. */
    onRefused?: (reason: string) => void,
  ) {
    const route = (event: string) => (payload: unknown) => {
      const e = (payload ?? {}) as SocketEvent;
      if (this.id === null) this.early.push([event, e]);
      else if (e.id === this.id) this.handle(event, e);
    };
    this.unlisten.push(host.listen(SPEECH_SOCKET_MESSAGE_EVENT, route(SPEECH_SOCKET_MESSAGE_EVENT)));
    this.unlisten.push(host.listen(SPEECH_SOCKET_CLOSE_EVENT, route(SPEECH_SOCKET_CLOSE_EVENT)));
    host.invoke("speech_socket_open", protocols ? { url, protocols } : { url }).then(
      (answer) => {
        const id = (answer as { id?: unknown } | null)?.id;
        if (typeof id !== "number") {
          this.fail("the host did not name the socket");
          return;
        }
        this.id = id;
        // Closed while it was opening (a time limit, a stop): the host's socket goes too.
        if (this.closeAsked) {
          this.readyState = CLOSING;
          this.closeOnHost(this.closeAsked);
          this.finish(ABNORMAL_CLOSE, "");
          return;
        }
        this.readyState = OPEN;
        this.onopen?.({});
        for (const [event, e] of this.early.splice(0)) if (e.id === id) this.handle(event, e);
      },
      (error: unknown) => {
        onRefused?.(messageOf(error));
        this.fail(messageOf(error));
      },
    );
  }

  /** From now on the host writes that reader's audio into this socket itself. */
  feed(source: HostAudioSource): Promise<void> {
    if (this.readyState !== OPEN || this.id === null) return Promise.reject(new Error("the speech socket is not open"));
    return this.host.invoke("speech_socket_feed", { id: this.id, source }).then(() => undefined);
  }

  send(data: string | ArrayBufferLike | ArrayBufferView): void {
    if (typeof data !== "string") throw new TypeError("the host's speech socket takes audio from the host's readers only");
    if (this.readyState !== OPEN) return;
    this.host.invoke("speech_socket_send", { id: this.id, text: data }).catch(() => undefined);
  }

  close(code?: number, reason?: string): void {
    if (this.readyState === CLOSING || this.readyState === CLOSED) return;
    const asked = { code, reason };
    if (this.readyState === CONNECTING) {
      this.closeAsked = asked;
      return;
    }
    this.readyState = CLOSING;
    this.closeOnHost(asked);
  }

  private closeOnHost(asked: { code?: number; reason?: string }): void {
    const args: Record<string, unknown> = { id: this.id };
    if (asked.code !== undefined) args.code = asked.code;
    if (asked.reason !== undefined) args.reason = asked.reason;
    // A socket the host no longer has is closed already: its close event says how.
    this.host.invoke("speech_socket_close", args).catch(() => this.finish(ABNORMAL_CLOSE, ""));
  }

  private handle(event: string, e: SocketEvent): void {
    if (this.readyState === CLOSED) return;
    if (event === SPEECH_SOCKET_MESSAGE_EVENT) {
      if (typeof e.data === "string") this.onmessage?.({ data: e.data });
      return;
    }
    this.finish(typeof e.code === "number" ? e.code : ABNORMAL_CLOSE, typeof e.reason === "string" ? e.reason : "");
  }

  private fail(reason: string): void {
    if (this.readyState === CLOSED) return;
    this.onerror?.({ message: reason });
    this.finish(ABNORMAL_CLOSE, reason);
  }

  private finish(code: number, reason: string): void {
    if (this.readyState === CLOSED) return;
    this.readyState = CLOSED;
    this.early = [];
    for (const fn of this.unlisten.splice(0)) fn();
    this.onclose?.({ code, reason });
  }
}

/**
 * Host sockets for `createLiveTranscribeSocket`. `refused` learns when the host would not
 * reach an address at all (not one of its service origins, as in a development build whose
 * proxy is the dev server): that socket is then the page's to open.
 */
export function hostWebSocketFactory(host: SpeechSocketHost, refused: { address: boolean }): WebSocketFactory {
  return (url, protocols) =>
    new HostWebSocket(host, url, protocols, (reason) => {
      if (/not a ws: or wss: address|is not one of the service's origins/.test(reason)) refused.address = true;
    });
}

/** A socket the host keeps, and the way to hand it a reader's audio. */
export interface HostOpenedSocket extends OpenedSocket {
  feed(source: HostAudioSource): Promise<void>;
}

/**
 * One speaker's socket through the host, by the same proxy-then-direct rule as the page's
 * own. Null when the host would not reach the addresses at all: the caller opens its own.
 */
export async function openHostSpeechSocket(
  host: SpeechSocketHost,
  deps: SocketDeps,
  speaker: Speaker,
  keyterms: readonly string[] | null,
  options: SocketOptions,
): Promise<HostOpenedSocket | null> {
  const refused = { address: false };
  try {
    const opened = await createLiveTranscribeSocket(
      { ...deps, createWebSocket: hostWebSocketFactory(host, refused) },
      speaker,
      keyterms,
      options,
    );
    const socket = opened.socket as HostWebSocket;
    return { ...opened, feed: (source) => socket.feed(source) };
  } catch (error) {
    if (refused.address) return null;
    throw error;
  }
}
