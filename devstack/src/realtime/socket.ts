/**
 * Supabase Realtime (Phoenix channels) at /realtime/v1/websocket: serializer vsn 2.0.0 (JSON array
 * frames [join_ref, ref, topic, event, payload]) and 1.0.0 (JSON objects); heartbeat, join with
 * `postgres_changes` bindings, `access_token` pushes, broadcast between sockets, leave.
 * A subscriber receives a change only when its token's user owns the row (the ownership rule of
 * the tables' row-level security) and the row matches the binding's filter.
 */
import type http from "node:http";
import { WebSocket, WebSocketServer } from "ws";
import type { App } from "../app.js";
import { verifyToken } from "../auth/tokens.js";
import type { Claims } from "../db/database.js";
import type { Change, ChangeFeed } from "./feed.js";

interface Binding {
  id: number;
  event: string;
  schema: string;
  table: string;
  filter?: string;
  match?: { column: string; op: string; values: string[] };
}

interface Channel {
  topic: string;
  joinRef: string | null;
  claims: Claims & { exp?: number };
  bindings: Binding[];
  broadcastSelf: boolean;
}

type Frame = { joinRef: string | null; ref: string | null; topic: string; event: string; payload: Record<string, unknown> };

let nextBindingId = 31_000_000;
/** Per socket, as the realtime service limits a client: channels, and postgres_changes bindings over all of them. */
const MAX_CHANNELS = 100;
const MAX_BINDINGS = 100;
/** A socket with more than this waiting to be sent does not read: it is dropped, not buffered without end. */
const MAX_UNSENT_BYTES = 4 * 1024 * 1024;
const FILTER_OPS = new Set(["eq", "neq", "lt", "lte", "gt", "gte", "in"]);

class Conn {
  channels = new Map<string, Channel>();
  lastSeen = Date.now();
  // Frames of one socket are handled in the order they came, as the real service does:
  // a join waits on token verification, and a later leave or rejoin must not overtake it.
  pending: Promise<void> = Promise.resolve();
  constructor(
    readonly ws: WebSocket,
    readonly vsn: "1.0.0" | "2.0.0",
    readonly apikeyClaims: Claims,
  ) {}

  send(f: Frame) {
    if (this.ws.readyState !== WebSocket.OPEN) return;
    const text =
      this.vsn === "2.0.0"
        ? JSON.stringify([f.joinRef, f.ref, f.topic, f.event, f.payload])
        : JSON.stringify({ topic: f.topic, event: f.event, payload: f.payload, ref: f.ref, join_ref: f.joinRef });
    this.ws.send(text);
    if (this.ws.bufferedAmount > MAX_UNSENT_BYTES) this.ws.terminate();
  }

  reply(f: Frame, status: "ok" | "error", response: Record<string, unknown> = {}) {
    this.send({ joinRef: f.joinRef, ref: f.ref, topic: f.topic, event: "phx_reply", payload: { status, response } });
  }
}

function parseFrame(text: string, vsn: string): Frame | undefined {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return undefined;
  }
  const str = (x: unknown) => (x === null || x === undefined ? null : String(x));
  if (vsn === "2.0.0") {
    if (!Array.isArray(v) || v.length !== 5 || typeof v[2] !== "string" || typeof v[3] !== "string") return undefined;
    const payload = v[4] && typeof v[4] === "object" && !Array.isArray(v[4]) ? v[4] : {};
    return { joinRef: str(v[0]), ref: str(v[1]), topic: v[2], event: v[3], payload };
  }
  if (!v || typeof v !== "object" || Array.isArray(v)) return undefined;
  const o = v as Record<string, unknown>;
  if (typeof o.topic !== "string" || typeof o.event !== "string") return undefined;
  const payload = o.payload && typeof o.payload === "object" && !Array.isArray(o.payload) ? (o.payload as Record<string, unknown>) : {};
  return { joinRef: str(o.join_ref), ref: str(o.ref), topic: o.topic, event: o.event, payload };
}

function cellText(v: unknown): string | undefined {
  if (v === null || v === undefined) return undefined;
  return typeof v === "object" ? JSON.stringify(v) : String(v);
}

function filterMatches(m: NonNullable<Binding["match"]>, row: Record<string, unknown> | null): boolean {
  if (!row) return false;
  const v = cellText(row[m.column]);
  if (v === undefined) return false;
  const [want] = m.values;
  const num = (s: string) => Number(s);
  switch (m.op) {
    case "eq":
      return v === want;
    case "neq":
      return v !== want;
    case "in":
      return m.values.includes(v);
    case "lt":
      return num(v) < num(want);
    case "lte":
      return num(v) <= num(want);
    case "gt":
      return num(v) > num(want);
    case "gte":
      return num(v) >= num(want);
  }
  return false;
}

export class RealtimeServer {
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private readonly conns = new Set<Conn>();
  private readonly timer: NodeJS.Timeout;

  constructor(
    private readonly app: App,
    feed: ChangeFeed,
  ) {
    feed.onChange((c) => this.dispatch(c));
    this.timer = setInterval(() => {
      // Phoenix drops sockets that stopped sending heartbeats.
      for (const c of this.conns) if (Date.now() - c.lastSeen > 120_000) c.ws.close(1000, "heartbeat timeout");
    }, 15_000);
    this.timer.unref();
  }

  async upgrade(req: http.IncomingMessage, socket: import("node:stream").Duplex, head: Buffer, url: URL) {
    const key = url.searchParams.get("apikey") || (req.headers.apikey as string | undefined);
    const v = await verifyToken(key, this.app.opts.jwtSecret);
    if (!v.ok) {
      socket.end(
        "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" +
          JSON.stringify({ message: "Invalid API key" }),
      );
      return;
    }
    const vsn = url.searchParams.get("vsn") === "2.0.0" ? "2.0.0" : "1.0.0";
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const conn = new Conn(ws, vsn, v.claims);
      this.conns.add(conn);
      ws.on("message", (data, isBinary) => {
        conn.lastSeen = Date.now();
        if (isBinary) return; // binary broadcast frames are not used by the client
        const f = parseFrame(data.toString(), vsn);
        if (f) conn.pending = conn.pending.then(() => this.handle(conn, f)).catch(() => undefined);
      });
      ws.on("close", () => this.conns.delete(conn));
      ws.on("error", () => this.conns.delete(conn));
    });
  }

  private async claimsFrom(conn: Conn, token: unknown): Promise<(Claims & { exp?: number }) | undefined> {
    if (typeof token !== "string" || !token) return conn.apikeyClaims;
    const v = await verifyToken(token, this.app.opts.jwtSecret);
    return v.ok ? v.claims : undefined;
  }

  private async handle(conn: Conn, f: Frame) {
    if (f.topic === "phoenix" && f.event === "heartbeat") return conn.reply(f, "ok");
    switch (f.event) {
      case "phx_join":
        return this.join(conn, f);
      case "phx_leave": {
        conn.channels.delete(f.topic);
        conn.reply(f, "ok");
        conn.send({ joinRef: f.joinRef, ref: f.ref, topic: f.topic, event: "phx_close", payload: {} });
        return;
      }
      case "access_token": {
        const ch = conn.channels.get(f.topic);
        if (!ch) return;
        const claims = await this.claimsFrom(conn, f.payload.access_token);
        if (!claims) {
          conn.channels.delete(f.topic);
          conn.send({
            joinRef: ch.joinRef,
            ref: null,
            topic: f.topic,
            event: "system",
            payload: { status: "error", message: "Invalid JWT", extension: "system", channel: f.topic.replace(/^realtime:/, "") },
          });
          conn.send({ joinRef: ch.joinRef, ref: null, topic: f.topic, event: "phx_close", payload: {} });
          return;
        }
        ch.claims = claims;
        return;
      }
      case "broadcast": {
        const ch = conn.channels.get(f.topic);
        if (!ch) return;
        for (const other of this.conns) {
          if (other === conn && !ch.broadcastSelf) continue;
          const oc = other.channels.get(f.topic);
          if (oc) other.send({ joinRef: oc.joinRef, ref: null, topic: f.topic, event: "broadcast", payload: f.payload });
        }
        if (f.ref) conn.reply(f, "ok");
        return;
      }
      case "presence":
        if (f.ref) conn.reply(f, "ok");
        return;
      default:
        if (f.ref) conn.reply(f, "error", { reason: `unknown event ${String(f.event).slice(0, 40)}` });
    }
  }

  private async join(conn: Conn, f: Frame) {
    const claims = await this.claimsFrom(conn, f.payload.access_token);
    if (!claims) return conn.reply(f, "error", { reason: "Invalid JWT" });
    const config = (f.payload.config && typeof f.payload.config === "object" ? f.payload.config : {}) as Record<string, unknown>;
    const wanted = Array.isArray(config.postgres_changes) ? config.postgres_changes : [];
    if (!conn.channels.has(f.topic) && conn.channels.size >= MAX_CHANNELS) return conn.reply(f, "error", { reason: "Too many channels" });
    let held = 0;
    for (const ch of conn.channels.values()) if (ch.topic !== f.topic) held += ch.bindings.length;
    if (held + wanted.length > MAX_BINDINGS) {
      return conn.reply(f, "error", { reason: `Too many postgres_changes bindings (at most ${MAX_BINDINGS} per connection)` });
    }
    const bindings: Binding[] = [];
    for (const raw of wanted) {
      const b = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
      const event = String(b.event ?? "*");
      const schema = String(b.schema ?? "public");
      const table = String(b.table ?? "*");
      if (!["*", "INSERT", "UPDATE", "DELETE"].includes(event.toUpperCase()))
        return conn.reply(f, "error", { reason: `invalid event "${event.slice(0, 20)}"` });
      if (schema !== "public")
        return conn.reply(f, "error", {
          reason: `Unable to subscribe to changes with given parameters: schema ${schema.slice(0, 40)} is not exposed`,
        });
      const t = table === "*" ? undefined : this.app.catalog.table(table);
      if (table !== "*" && !t)
        return conn.reply(f, "error", {
          reason: `Unable to subscribe to changes with given parameters. Please check Realtime is enabled for the given connect parameters: [schema: public, table: ${table.slice(0, 40)}]`,
        });
      const binding: Binding = { id: nextBindingId++, event, schema, table };
      if (typeof b.filter === "string" && b.filter) {
        const m = /^([A-Za-z_][A-Za-z0-9_]*)=([a-z]+)\.(.*)$/s.exec(b.filter);
        if (!m || !FILTER_OPS.has(m[2]) || (t && !t.columns.has(m[1]))) {
          return conn.reply(f, "error", {
            reason: `Unable to subscribe to changes with given parameters: invalid filter "${b.filter.slice(0, 60)}"`,
          });
        }
        const values =
          m[2] === "in"
            ? m[3]
                .replace(/^\(|\)$/g, "")
                .split(",")
                .map((s) => s.trim().replace(/^"|"$/g, ""))
            : [m[3]];
        binding.filter = b.filter;
        binding.match = { column: m[1], op: m[2], values };
      }
      bindings.push(binding);
    }
    const broadcast = (config.broadcast && typeof config.broadcast === "object" ? config.broadcast : {}) as Record<string, unknown>;
    conn.channels.set(f.topic, { topic: f.topic, joinRef: f.joinRef, claims, bindings, broadcastSelf: broadcast.self === true });
    conn.reply(f, "ok", {
      postgres_changes: bindings.map((b) => ({
        id: b.id,
        event: b.event,
        schema: b.schema,
        table: b.table,
        ...(b.filter ? { filter: b.filter } : {}),
      })),
    });
    if (bindings.length) {
      conn.send({
        joinRef: f.joinRef,
        ref: null,
        topic: f.topic,
        event: "system",
        payload: {
          status: "ok",
          message: "Subscribed to PostgreSQL",
          extension: "postgres_changes",
          channel: f.topic.replace(/^realtime:/, ""),
        },
      });
    }
  }

  private mayRead(claims: Channel["claims"], change: Change): boolean {
    if (typeof claims.exp === "number" && claims.exp * 1000 < Date.now()) return false;
    if (claims.role === "service_role") return true;
    return claims.role === "authenticated" && !!claims.sub && change.owner === claims.sub;
  }

  private dispatch(change: Change) {
    const table = this.app.catalog.table(change.table);
    const columns = table ? [...table.columns.values()].map((c) => ({ name: c.name, type: c.type })) : [];
    for (const conn of this.conns) {
      for (const ch of conn.channels.values()) {
        if (!ch.bindings.length || !this.mayRead(ch.claims, change)) continue;
        const row = change.type === "DELETE" ? change.old_record : change.record;
        const ids = ch.bindings
          .filter((b) => b.schema === change.schema && (b.table === "*" || b.table === change.table))
          .filter((b) => b.event === "*" || b.event.toUpperCase() === change.type)
          .filter((b) => !b.match || filterMatches(b.match, row))
          .map((b) => b.id);
        if (!ids.length) continue;
        const data: Record<string, unknown> = {
          schema: change.schema,
          table: change.table,
          commit_timestamp: change.commit_timestamp,
          type: change.type,
          errors: null,
          columns,
        };
        if (change.type !== "DELETE") data.record = change.record;
        data.old_record = change.type === "INSERT" ? null : change.old_record;
        conn.send({ joinRef: null, ref: null, topic: ch.topic, event: "postgres_changes", payload: { ids, data } });
      }
    }
  }

  get connections() {
    return this.conns.size;
  }

  close() {
    clearInterval(this.timer);
    for (const c of this.conns) c.ws.terminate();
    this.wss.close();
  }
}
