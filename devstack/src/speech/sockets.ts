/**
 * Transcription sockets in Deepgram's live format:
 *   - the service's proxy `/api/deepgram/ws?speaker=..&latency=..&keyterms=..` (no subprotocol),
 *   - the direct endpoint `/v1/listen` (subprotocols "bearer" and a token from /api/deepgram/token).
 * Binary 16 kHz PCM and the KeepAlive, Finalize and CloseStream texts go in; "Results" (interim
 * and final), "SpeechStarted", "UtteranceEnd" and "Metadata" come out, and `{type:"Error",message}`
 * on the proxy. A socket without audio or KeepAlive for 10 s is closed with 1011, as Deepgram does.
 *
 * As on the live service: Results tile the stream (each final's `start` is where the previous one
 * ended, interims span from there to now) and carry their words; interims and SpeechStarted come
 * only with `interim_results=true` and `vad_events=true` (both off by default on /v1/listen);
 * UtteranceEnd comes `utterance_end_ms` of audio after the last word when no word followed; and
 * Finalize is answered by a final marked `from_finalize`. The proxy speaks to its client as the
 * service's own upstream connection is set up: interims, SpeechStarted and utterance_end_ms=1200.
 *
 * The proxy has no token (the page's session is not sent), so it takes pages of the desktop app,
 * of this service and of loopback development servers only. A socket gets its recogniser
 * process only once it has passed those checks (the token on /v1/listen) and sends audio, so
 * sockets left idle hold none: at most `maxRecognizers` run at once, one client (a token's
 * subject, else an address and page origin) holds at most `maxSpeechSocketsPerClient` sockets, and audio is
 * read only as fast as the recogniser takes it (the sender's own buffer grows instead of
 * devstack's).
 */
import crypto from "node:crypto";
import type http from "node:http";
import type { Duplex } from "node:stream";
import { WebSocket, WebSocketServer } from "ws";
import type { App } from "../app.js";
import type { RecognizerEvent, RecognizerProcess } from "./engine.js";
import { verifySpeechToken } from "./token.js";

export const IDLE_TIMEOUT_MS = 10_000;
/** Audio held while the recogniser starts (about 8 s); beyond it the socket is not read. */
const PENDING_LIMIT = 256 * 1024;
const APP_ORIGIN = "movra-app://localhost";
const LOOPBACK = new Set(["localhost", "127.0.0.1", "[::1]"]);
const NET0001 = "Deepgram did not receive audio data or a text message within the timeout window. See https://dpgr.am/net0001";
const MODEL_UUID = "5c1d1e7a-0000-4000-8000-6465767374616b";
const MODEL_INFO = { name: "devstack-pocketsphinx-en-us", version: "2026-01-01.0", arch: "pocketsphinx" };

interface SessionOptions {
  proxy: boolean;
  speaker: string;
  fast: boolean;
  keyterms: string[];
  interimResults: boolean;
  vadEvents: boolean;
  /** UtteranceEnd after this much audio without words following a final (needs interim results). */
  utteranceEndMs?: number;
}

/** In the recogniser's input queue: the Finalize message, between pieces of audio. */
const FINALIZE = Symbol("finalize");
const round = (v: number) => Number(v.toFixed(3));

class SpeechSession {
  readonly requestId = crypto.randomUUID();
  private rec?: RecognizerProcess;
  /** Input that arrived before the recogniser was up. */
  private pending: Array<Buffer | typeof FINALIZE> = [];
  private pendingBytes = 0;
  private audioBytes = 0;
  private lastActivity = Date.now();
  private timer: NodeJS.Timeout;
  /** Audio time up to which results are final: where the next Results begins. */
  private cursor = 0;
  private sentMalformed = false;
  private started = false;
  private closed = false;
  private stalled = false;
  private readonly hash = crypto.createHash("sha256");

  constructor(
    private readonly app: App,
    private readonly ws: WebSocket,
    private readonly o: SessionOptions,
    /** Takes one of the recognisers, or answers why there is none. */
    private readonly claim: () => string | undefined,
    private readonly done: () => void,
  ) {
    this.timer = setInterval(() => this.tick(), 250);
    ws.on("message", (data, isBinary) => this.onMessage(data as Buffer, isBinary));
    ws.on("close", () => this.cleanup());
    ws.on("error", () => this.cleanup());
  }

  /** The first audio (or Finalize) starts the recogniser; answers false when the socket was closed instead. */
  private start(): boolean {
    if (this.started) return true;
    this.started = true;
    const refused = this.claim();
    if (refused) {
      if (this.o.proxy) this.send({ type: "Error", message: refused });
      this.close(1013, refused);
      return false;
    }
    void this.startRecognizer();
    return true;
  }

  private async startRecognizer() {
    try {
      const rec = await this.app.speech.spawn(this.o.keyterms, {
        fast: this.o.fast,
        utteranceEndMs: this.o.interimResults ? this.o.utteranceEndMs : undefined,
      });
      if (this.closed) {
        rec.kill();
        return;
      }
      this.rec = rec;
      rec.on("event", (e: RecognizerEvent) => this.onEvent(e));
      rec.on("failed", (m: string) => this.fail(`speech recogniser failed: ${m}`));
      const pending = this.pending;
      this.pending = [];
      this.pendingBytes = 0;
      let behind = false;
      for (const b of pending) behind = !(b === FINALIZE ? rec.finalize() : rec.write(b)) || behind;
      if (behind) rec.whenDrained(() => this.resume());
      else this.resume();
    } catch (e) {
      this.fail(`speech recogniser unavailable: ${(e as Error).message}`);
    }
  }

  /** Stops reading the socket until the recogniser catches up (TCP then holds the sender back). */
  private pause() {
    this.ws.pause();
  }

  private resume() {
    if (this.closed || this.stalled || !this.ws.isPaused) return;
    this.lastActivity = Date.now();
    this.ws.resume();
  }

  /** For tests: the recogniser's process and how much audio waits in devstack for it. */
  get stats() {
    return { pid: this.rec?.child.pid, held: this.pendingBytes + (this.rec?.backlog ?? 0), paused: this.ws.isPaused };
  }

  private send(msg: unknown) {
    if (this.ws.readyState === WebSocket.OPEN) this.ws.send(JSON.stringify(msg));
  }

  private fail(message: string) {
    this.app.log(`speech: ${message}`);
    if (this.o.proxy) this.send({ type: "Error", message });
    this.close(1011, "speech recogniser unavailable");
  }

  private close(code: number, reason: string) {
    if (this.ws.readyState === WebSocket.OPEN) this.ws.close(code, reason.slice(0, 120));
    this.cleanup();
  }

  private cleanup() {
    if (this.closed) return;
    this.closed = true;
    clearInterval(this.timer);
    this.rec?.kill();
    this.done();
  }

  private audioSeconds() {
    return this.audioBytes / 32000;
  }

  private metadata() {
    return {
      type: "Metadata",
      transaction_key: "deprecated",
      request_id: this.requestId,
      sha256: this.hash.copy().digest("hex"),
      created: new Date().toISOString(),
      duration: Number(this.audioSeconds().toFixed(3)),
      channels: 1,
      models: [MODEL_UUID],
      model_info: { [MODEL_UUID]: MODEL_INFO },
    };
  }

  private tick() {
    const f = this.app.faults.state;
    if (f.speechStall && !this.stalled) {
      // Stop reading: the client's send buffer fills up and nothing comes back.
      this.stalled = true;
      this.ws.pause();
    } else if (!f.speechStall && this.stalled) {
      // The switch was cleared: read again (and so notice a client that has gone meanwhile).
      this.stalled = false;
      this.resume();
    }
    // A socket not read because of the recogniser is not idle.
    if (this.stalled || this.ws.isPaused) return;
    if (Date.now() - this.lastActivity > IDLE_TIMEOUT_MS) {
      if (this.o.proxy) this.send({ type: "Error", message: "No audio or KeepAlive received for 10 seconds; closing the socket." });
      this.send(this.metadata());
      this.close(1011, NET0001);
    }
  }

  private onMessage(data: Buffer, isBinary: boolean) {
    if (this.closed) return;
    if (isBinary) {
      if (!this.start()) return;
      this.lastActivity = Date.now();
      this.audioBytes += data.length;
      this.hash.update(data);
      if (this.rec) {
        if (!this.rec.write(data) && !this.ws.isPaused) {
          this.pause();
          this.rec.whenDrained(() => this.resume());
        }
      } else {
        this.pending.push(Buffer.from(data));
        this.pendingBytes += data.length;
        if (this.pendingBytes > PENDING_LIMIT) this.pause(); // resumed once the recogniser has it
      }
      const f = this.app.faults.state;
      if (f.speechCloseAfterMs !== undefined && this.audioSeconds() * 1000 >= f.speechCloseAfterMs) {
        this.close(f.speechCloseCode ?? 1011, "devstack fault: speech socket closed");
      }
      return;
    }
    let msg: { type?: unknown };
    try {
      msg = JSON.parse(data.toString("utf8"));
    } catch {
      if (this.o.proxy) this.send({ type: "Error", message: "Could not parse the text message as JSON." });
      return;
    }
    this.lastActivity = Date.now();
    switch (msg?.type) {
      case "KeepAlive":
        return;
      case "Finalize":
        if (!this.start()) return;
        if (this.rec) this.rec.finalize();
        else this.pending.push(FINALIZE);
        return;
      case "CloseStream":
        this.closeStream();
        return;
      default:
        if (this.o.proxy) this.send({ type: "Error", message: `Unknown control message type: ${String(msg?.type).slice(0, 40)}` });
    }
  }

  /** CloseStream: flush the recogniser, send the last results and Metadata, close normally. */
  private closeStream() {
    const rec = this.rec;
    const finish = () => {
      this.send(this.metadata());
      this.close(1000, "");
    };
    if (!rec) return finish();
    rec.once("event", function wait(this: RecognizerProcess, e: RecognizerEvent) {
      if (e.event === "end") finish();
      else rec.once("event", wait);
    });
    rec.finish();
    setTimeout(finish, 3000).unref();
  }

  private maybeMalformed() {
    if (this.app.faults.state.speechMalformed && !this.sentMalformed && this.ws.readyState === WebSocket.OPEN) {
      this.sentMalformed = true;
      this.ws.send('{"type":"Results","channel":{"alternatives":[{"transcript":');
    }
  }

  /** Results of a partial or final: from the cursor to the event's time, words within that span. */
  private results(e: RecognizerEvent, isFinal: boolean) {
    const start = this.cursor;
    const end = Math.max(start, e.time ?? start);
    const within = (t: number) => round(Math.min(end, Math.max(start, t)));
    if (isFinal) this.cursor = end;
    return {
      type: "Results",
      channel_index: [0, 1],
      duration: round(end - start),
      start: round(start),
      is_final: isFinal,
      // A final forced by Finalize is not the end of speech.
      speech_final: isFinal && !e.from_finalize,
      channel: {
        alternatives: [
          {
            transcript: e.text ?? "",
            confidence: isFinal ? round(e.confidence ?? 0.9) : 0,
            words: (e.words ?? []).map((w) => ({
              word: w.word,
              start: within(w.start),
              end: within(w.end),
              confidence: round(w.confidence ?? 0),
              punctuated_word: w.word,
            })),
          },
        ],
      },
      metadata: { request_id: this.requestId, model_info: MODEL_INFO, model_uuid: MODEL_UUID },
      from_finalize: e.from_finalize === true,
    };
  }

  private onEvent(e: RecognizerEvent) {
    if (this.closed || this.stalled) return;
    switch (e.event) {
      case "speech_start":
        // The decoder notices speech about 0.3 s after it began.
        if (this.o.vadEvents)
          this.send({ type: "SpeechStarted", channel: [0], timestamp: round(Math.max(this.cursor, (e.time ?? 0) - 0.3)) });
        return;
      case "partial":
        if (!this.o.interimResults) return;
        this.maybeMalformed();
        this.send(this.results(e, false));
        return;
      case "final":
        this.maybeMalformed();
        this.send(this.results(e, true));
        return;
      case "utterance_end":
        this.send({ type: "UtteranceEnd", channel: [0, 1], last_word_end: round(e.last_word_end ?? 0) });
        return;
      case "error":
        this.fail(`speech recogniser failed: ${e.message ?? "unknown error"}`);
        return;
    }
  }

  terminate() {
    this.ws.terminate();
    this.cleanup();
  }
}

export class SpeechSockets {
  private readonly wss = new WebSocketServer({
    noServer: true,
    maxPayload: 1024 * 1024,
    // Deepgram's token auth: the client offers ["bearer", TOKEN] (or ["token", KEY]); the server picks the scheme.
    handleProtocols: (protocols) => (protocols.has("bearer") ? "bearer" : protocols.has("token") ? "token" : false),
  });
  private readonly sessions = new Set<SpeechSession>();
  private recognizers = 0;
  /** Open sockets per client. */
  private readonly clients = new Map<string, number>();

  constructor(private readonly app: App) {}

  private static reject(socket: Duplex, status: number, text: string, body: unknown) {
    socket.end(`HTTP/1.1 ${status} ${text}\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n${JSON.stringify(body)}`);
  }

  /** Pages that may open the proxy; clients that are not browsers send no Origin. */
  private allowedOrigin(origin: string | undefined): boolean {
    if (origin === undefined || origin === APP_ORIGIN || origin === this.app.origin) return true;
    try {
      const u = new URL(origin);
      // The whole header must be the origin: no path, user or trailing text after the port.
      return (u.protocol === "http:" || u.protocol === "https:") && LOOPBACK.has(u.hostname) && u.origin === origin;
    } catch {
      return false;
    }
  }

  async upgrade(req: http.IncomingMessage, socket: Duplex, head: Buffer, url: URL) {
    const proxy = url.pathname === "/api/deepgram/ws";
    let options: SessionOptions;
    // Without a token a client is its address and page: the app's own sockets are not counted with another program's.
    let client = `address ${req.socket.remoteAddress ?? "unknown"} ${req.headers.origin ?? "(none)"}`;
    if (proxy) {
      if (!this.allowedOrigin(req.headers.origin)) {
        return SpeechSockets.reject(socket, 403, "Forbidden", { type: "Error", message: "This origin may not open the speech proxy." });
      }
      const speaker = url.searchParams.get("speaker") === "interviewer" ? "interviewer" : "user";
      const keyterms = (url.searchParams.get("keyterms") || "")
        .split(",")
        .map((s) => s.trim())
        .filter(Boolean)
        .slice(0, 50);
      options = {
        proxy,
        speaker,
        fast: url.searchParams.get("latency") === "fast",
        keyterms,
        interimResults: true,
        vadEvents: true,
        utteranceEndMs: 1200,
      };
    } else {
      const offered = String(req.headers["sec-websocket-protocol"] || "")
        .split(",")
        .map((s) => s.trim());
      const auth = /^(?:token|bearer)\s+(\S+)$/i.exec(String(req.headers.authorization || ""));
      const token = offered.length >= 2 && ["bearer", "token"].includes(offered[0].toLowerCase()) ? offered[1] : auth?.[1];
      const subject = await verifySpeechToken(token, this.app.opts.jwtSecret);
      if (subject) client = `user ${subject}`;
      else {
        return SpeechSockets.reject(socket, 401, "Unauthorized", {
          err_code: "INVALID_AUTH",
          err_msg: "Invalid credentials.",
          request_id: crypto.randomUUID(),
        });
      }
      const enc = url.searchParams.get("encoding");
      const rate = url.searchParams.get("sample_rate");
      if ((enc && enc !== "linear16") || (rate && rate !== "16000")) {
        return SpeechSockets.reject(socket, 400, "Bad Request", {
          err_code: "Bad Request",
          err_msg: "devstack accepts encoding=linear16 at sample_rate=16000 only.",
          request_id: crypto.randomUUID(),
        });
      }
      const utteranceEndMs = Number(url.searchParams.get("utterance_end_ms"));
      options = {
        proxy,
        speaker: "direct",
        fast: false,
        keyterms: [...url.searchParams.getAll("keyterm"), ...url.searchParams.getAll("keywords")].slice(0, 50),
        interimResults: url.searchParams.get("interim_results") === "true",
        vadEvents: url.searchParams.get("vad_events") === "true",
        utteranceEndMs: Number.isInteger(utteranceEndMs) && utteranceEndMs > 0 ? utteranceEndMs : undefined,
      };
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const perClient = this.app.opts.maxSpeechSocketsPerClient;
      const held = this.clients.get(client) ?? 0;
      if (held >= perClient) {
        const reason = `Too many speech sockets from this client (at most ${perClient}); try again later.`;
        if (proxy) ws.send(JSON.stringify({ type: "Error", message: reason }));
        ws.close(1013, reason);
        return;
      }
      this.clients.set(client, held + 1);
      let recognizing = false;
      const claim = () => {
        const max = this.app.opts.maxRecognizers;
        if (this.recognizers >= max) return `Too many concurrent speech sockets (at most ${max}); try again later.`;
        this.recognizers++;
        recognizing = true;
        return undefined;
      };
      const s: SpeechSession = new SpeechSession(this.app, ws, options, claim, () => {
        this.sessions.delete(s);
        if (recognizing) this.recognizers--;
        const left = (this.clients.get(client) ?? 1) - 1;
        if (left > 0) this.clients.set(client, left);
        else this.clients.delete(client);
      });
      this.sessions.add(s);
    });
  }

  get openSockets() {
    return this.sessions.size;
  }

  get stats() {
    return [...this.sessions].map((s) => s.stats);
  }

  close() {
    for (const s of this.sessions) s.terminate();
    this.wss.close();
  }
}
