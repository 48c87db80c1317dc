/**
 * devstack: one loopback HTTP server standing in for the Movra service API, Supabase (auth,
 * PostgREST, realtime) and the Deepgram live endpoint, on a private PostgreSQL cluster.
 */
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { handleAdmin, handleApi, handleDownloads } from "./api/routes.js";
import { Faults } from "./api/faults.js";
import { Presence } from "./api/presence.js";
import { Releases } from "./api/releases.js";
import type { App } from "./app.js";
import { handleLogin } from "./auth/loginPage.js";
import { handleAuth } from "./auth/routes.js";
import { AuthError, AuthService } from "./auth/service.js";
import { defaultOptions, type DevstackOptions } from "./config.js";
import { makeTempDataDir, PgCluster } from "./db/cluster.js";
import { Database } from "./db/database.js";
import { migrate, migrateCluster, migrationsKey } from "./db/migrate.js";
import { corsHeaders, preflightHeaders } from "./http/cors.js";
import { serveStatic } from "./http/static.js";
import { HttpError, sendJson } from "./http/util.js";
import { anonKey, serviceRoleKey } from "./keys.js";
import { ChangeFeed } from "./realtime/feed.js";
import { RealtimeServer } from "./realtime/socket.js";
import { Catalog } from "./rest/catalog.js";
import { handleRest } from "./rest/handler.js";
import { RestError } from "./rest/parse.js";
import { SpeechEngine } from "./speech/engine.js";
import { SpeechSockets } from "./speech/sockets.js";

export interface Devstack {
  origin: string;
  port: number;
  anonKey: string;
  serviceRoleKey: string;
  dataDir: string;
  app: App;
  realtime: RealtimeServer;
  speech: SpeechSockets;
  /** Resolves once every database change so far has reached realtime subscribers. */
  drainRealtime(): Promise<void>;
  stop(): Promise<void>;
}

/** Time limit of every non-streaming request (streams have their own). */
const REQUEST_TIME_LIMIT_MS = 30_000;

function errorFor(area: string, e: unknown, log: (m: string) => void): HttpError {
  if (e instanceof HttpError) return e;
  log(`${area}: unexpected error: ${(e as Error)?.stack || e}`);
  if (area === "auth") return new AuthError(500, "unexpected_failure", "Unexpected failure, please check server logs for more information");
  if (area === "rest") return new RestError(500, "PGRST000", "Internal server error");
  return new HttpError(500, { error: "Internal server error" });
}

export async function startDevstack(overrides: Partial<DevstackOptions> = {}): Promise<Devstack> {
  const opts = defaultOptions(overrides);
  const log = (m: string) => {
    if (!opts.quiet) process.stderr.write(`[devstack] ${m}\n`);
  };
  const t0 = Date.now();
  const timing = process.env.MOVRA_DEVSTACK_TIMING === "1";
  const lap = (what: string) => timing && process.stderr.write(`[devstack] +${Date.now() - t0} ms ${what}\n`);
  const ephemeral = !opts.dataDir;
  const dataDir = opts.dataDir ? path.resolve(opts.dataDir) : makeTempDataDir();
  fs.mkdirSync(dataDir, { recursive: true });
  let origin = `http://${opts.host}:${opts.port}`;

  const cluster = new PgCluster({ dataDir, ephemeral, log, templateKey: migrationsKey(), prepareTemplate: migrateCluster });
  const releases = new Releases(dataDir, opts.releaseVersion, opts.signingKeyDir, () => origin);
  // The signing key and installer files are made in the background; their routes wait for them.
  void releases.prepare().then(() => !releases.ready && log(`releases unavailable: ${releases.error}`));
  const info = await cluster.start();
  lap("database cluster");
  const db = new Database(info);
  const catalog = new Catalog();
  const boot = await db.pool.connect();
  try {
    await migrate(boot);
    await catalog.load(boot);
  } finally {
    boot.release();
  }
  lap("migrations and catalog");
  const feed = new ChangeFeed(info, log);
  await feed.start();
  lap("change feed");

  const app: App = {
    opts,
    get origin() {
      return origin;
    },
    db,
    auth: undefined as unknown as AuthService,
    catalog,
    faults: new Faults(),
    presence: new Presence(),
    releases,
    speech: new SpeechEngine({ recognizer: opts.recognizer, dataDir, log }),
    log,
  };
  app.auth = new AuthService(db, { secret: opts.jwtSecret, ttl: opts.accessTokenTtl, issuer: () => `${origin}/auth/v1` });
  await app.speech.start();
  const realtime = new RealtimeServer(app, feed);
  const speechSockets = new SpeechSockets(app);

  const server = http.createServer(
    { requestTimeout: REQUEST_TIME_LIMIT_MS, headersTimeout: 15_000, keepAliveTimeout: 5_000 },
    (req, res) => {
      void route(app, req, res, log);
    },
  );
  server.maxHeadersCount = 100;
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url || "/", origin);
    socket.on("error", () => undefined);
    if (url.pathname === "/realtime/v1/websocket") void realtime.upgrade(req, socket, head, url);
    else if (url.pathname === "/api/deepgram/ws" || url.pathname === "/v1/listen") void speechSockets.upgrade(req, socket, head, url);
    else socket.end("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n");
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(opts.port, opts.host, () => resolve());
  });
  lap("listening");
  const addr = server.address();
  const port = typeof addr === "object" && addr ? addr.port : opts.port;
  origin = `http://${opts.host}:${port}`;

  let stopped: Promise<void> | undefined;
  const stop = () =>
    (stopped ??= (async () => {
      realtime.close();
      speechSockets.close();
      app.speech.close();
      server.closeAllConnections();
      await new Promise<void>((r) => server.close(() => r()));
      await feed.stop();
      await db.close();
      await cluster.stop();
      await releases.whenReady().catch(() => undefined);
      if (ephemeral) fs.rmSync(dataDir, { recursive: true, force: true });
    })());

  return {
    origin,
    port,
    anonKey: anonKey(opts.jwtSecret),
    serviceRoleKey: serviceRoleKey(opts.jwtSecret),
    dataDir,
    app,
    realtime,
    speech: speechSockets,
    drainRealtime: () => feed.drain(),
    stop,
  };
}

async function route(app: App, req: http.IncomingMessage, res: http.ServerResponse, log: (m: string) => void) {
  let url: URL;
  try {
    url = new URL(req.url || "/", app.origin);
  } catch {
    res.writeHead(400).end();
    return;
  }
  const p = url.pathname;
  const area = p.startsWith("/auth/v1") ? "auth" : p.startsWith("/rest/v1") ? "rest" : "api";
  if (req.method === "OPTIONS") {
    res.writeHead(204, preflightHeaders(req));
    res.end();
    return;
  }
  const headers = corsHeaders(req);
  const delay = app.faults.state.delayMs;
  // The switches themselves are never delayed, so a test can always turn the delay off again.
  if (app.opts.testMode && delay && !p.startsWith("/__devstack/")) await new Promise((r) => setTimeout(r, delay));
  const streaming = p === "/api/ai/answer" || p === "/api/ai/prefetch";
  const timer = streaming
    ? undefined
    : setTimeout(() => {
        if (!res.headersSent)
          sendJson(
            res,
            504,
            area === "rest" ? { code: "PGRST003", details: null, hint: null, message: "Timed out" } : { error: "Request timed out" },
            headers,
          );
      }, REQUEST_TIME_LIMIT_MS);
  try {
    if (p.startsWith("/auth/v1/") || p === "/auth/v1") await handleAuth(app, req, res, url, headers);
    else if (p.startsWith("/rest/v1/")) await handleRest(app, req, res, url, headers);
    else if (p.startsWith("/api/")) await handleApi(app, req, res, url, headers);
    else if (p.startsWith("/downloads/")) await handleDownloads(app, req, res, url, headers);
    else if (p.startsWith("/__devstack/")) await handleAdmin(app, req, res, url, headers);
    else if (p === "/login") await handleLogin(app, req, res, url);
    else if (p === "/v1/listen")
      throw new HttpError(426, { err_code: "UPGRADE_REQUIRED", err_msg: "This endpoint takes WebSocket connections." });
    else serveStatic(app.opts.frontendDist, req, res, url);
  } catch (e) {
    const err = errorFor(area, e, log);
    if (res.headersSent) res.destroy();
    else sendJson(res, err.status, err.body, { ...headers, ...err.headers });
  } finally {
    if (timer) clearTimeout(timer);
  }
}
