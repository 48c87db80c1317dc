import type http from "node:http";
import type { Duplex } from "node:stream";
import type { App } from "../app.js";
export class SpeechSockets {
  constructor(readonly app: App) {}
  async upgrade(_req: http.IncomingMessage, socket: Duplex, _head: Buffer, _url: URL) {
    socket.end("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n");
  }
  close() {}
}
