// A WebSocket stand-in for the unit tests of the live path: the test opens, answers and
// closes it by hand and sees everything the client sent.

import type { LiveWebSocket } from "../transcription/liveSocket";

export class FakeSocket implements LiveWebSocket {
  static created: FakeSocket[] = [];
  readyState = 0;
  bufferedAmount = 0;
  binaryType = "blob";
  onopen: LiveWebSocket["onopen"] = null;
  onerror: LiveWebSocket["onerror"] = null;
  onclose: LiveWebSocket["onclose"] = null;
  onmessage: LiveWebSocket["onmessage"] = null;
  readonly sent: unknown[] = [];
  closedWith: { code?: number; reason?: string } | null = null;

  constructor(
    readonly url: string,
    readonly protocols?: string[],
  ) {
    FakeSocket.created.push(this);
  }

  static reset(): void {
    FakeSocket.created = [];
  }

  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }

  fail(): void {
    this.onerror?.({});
    this.readyState = 3;
    this.onclose?.({ code: 1006 });
  }

  receive(message: unknown): void {
    this.onmessage?.({ data: typeof message === "string" ? message : JSON.stringify(message) });
  }

  /** The service closes the socket. */
  drop(code: number): void {
    this.readyState = 3;
    this.onclose?.({ code });
  }

  send(data: unknown): void {
    this.sent.push(data);
  }

  close(code?: number, reason?: string): void {
    this.closedWith = { code, reason };
    this.readyState = 2;
  }

  /** Audio chunks and keep-alive texts sent so far. */
  binary(): unknown[] {
    return this.sent.filter((d) => typeof d !== "string");
  }

  texts(): string[] {
    return this.sent.filter((d): d is string => typeof d === "string");
  }
}
