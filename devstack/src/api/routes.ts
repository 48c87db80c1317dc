/** The Movra service API under /api, plus the release downloads and the test-mode admin switches. */
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import type http from "node:http";
import type { App } from "../app.js";
import { verifyToken } from "../auth/tokens.js";
import type { Claims } from "../db/database.js";
import { bearerToken, HttpError, KB, MB, parseJson, readBody, sendJson } from "../http/util.js";
import { answerStats } from "./answerStats.js";
import { composeAnswer, type AnswerRequest } from "./composer.js";
import { meetingsRoute } from "./meetings.js";
import { signSpeechToken } from "../speech/token.js";

export const FALLBACK_MODEL = "gpt-4o-mini";
const apiError = (status: number, error: string) => new HttpError(status, { error });

async function jsonBody(req: http.IncomingMessage, limit: number): Promise<Record<string, unknown>> {
  const buf = await readBody(req, limit, () => apiError(413, "Request body too large"));
  const v = parseJson(buf, () => apiError(400, "Invalid JSON body"));
  if (v === undefined) return {};
  if (typeof v !== "object" || v === null || Array.isArray(v)) throw apiError(400, "Invalid JSON body");
  return v as Record<string, unknown>;
}

/** The signed-in caller: a verified bearer token whose user and session still exist (as the service checks with Supabase); else 401. */
export async function requireUser(app: App, req: http.IncomingMessage): Promise<Claims & { sub: string }> {
  const token = bearerToken(req);
  const v = await verifyToken(token, app.opts.jwtSecret);
  if (!v.ok || v.claims.role !== "authenticated" || typeof v.claims.sub !== "string") throw apiError(401, "Unauthorized");
  try {
    await app.auth.userFromToken(token);
  } catch (e) {
    if (e instanceof HttpError) throw apiError(401, "Unauthorized");
    throw e;
  }
  return v.claims as Claims & { sub: string };
}

/**
 * Deterministic uneven chunk sizes (1–29 bytes) seeded from the text, with boundaries forced inside
 * the first multi-byte characters, so clients always meet split UTF-8 sequences.
 */
export function chunkSizes(bytes: Buffer, seed: string): number[] {
  let h = crypto.createHash("sha256").update(seed).digest().readUInt32LE(0) || 1;
  const cuts = new Set<number>();
  for (let i = 0, forced = 0; i < bytes.length && forced < 4; i++) {
    if (bytes[i] >= 0xc0) {
      cuts.add(i + 1); // inside the character: after its lead byte
      forced++;
    }
  }
  let pos = 0;
  while (pos < bytes.length) {
    h ^= h << 13;
    h >>>= 0;
    h ^= h >>> 17;
    h ^= h << 5;
    h >>>= 0;
    pos += 1 + (h % 29);
    if (pos < bytes.length) cuts.add(pos);
  }
  const ordered = [...cuts].sort((a, b) => a - b);
  const sizes: number[] = [];
  let prev = 0;
  for (const c of [...ordered, bytes.length]) {
    if (c > prev) sizes.push(c - prev);
    prev = c;
  }
  return sizes;
}

async function streamAnswer(
  app: App,
  req: http.IncomingMessage,
  res: http.ServerResponse,
  headers: Record<string, string>,
  prefetch: boolean,
) {
  const t0 = Date.now();
  answerStats(app).count(prefetch ? "prefetch" : "answer");
  // The client may be gone already (it gave up during a delay): then there is nothing to stream.
  let closed = res.destroyed || !!res.socket?.destroyed;
  res.on("close", () => (closed = true));
  await requireUser(app, req);
  const tAuth = Date.now();
  const body = (await jsonBody(req, 25 * MB)) as AnswerRequest;
  const model = typeof body.answerModel === "string" && body.answerModel.trim() ? body.answerModel.trim() : "gpt-4";
  const faults = app.faults.state;
  if (faults.failAllAnswerModels || (faults.failFirstAnswerModel && model !== FALLBACK_MODEL)) {
    throw apiError(500, `Answer model "${model.slice(0, 40)}" failed (devstack fault switch)`);
  }
  const focus = typeof body.focusQuestion === "string" ? body.focusQuestion.trim() : "";
  if (prefetch && focus.length < 8) {
    res.writeHead(204, headers);
    res.end();
    return;
  }
  if (closed) return;
  const tContext = Date.now();
  const { mode, text } = composeAnswer(body);
  const bytes = Buffer.from(text, "utf8");
  const sizes = chunkSizes(bytes, text);
  res.writeHead(200, {
    ...headers,
    "Content-Type": "text/plain; charset=utf-8",
    "Cache-Control": "no-cache, no-transform",
    "X-Accel-Buffering": "no",
    "x-movra-ai-mode": mode,
    "x-movra-flow-request-id": `flow_${crypto.randomUUID()}`,
    "x-movra-ai-model": `local-composer (${model.slice(0, 40).replace(/[^\x20-\x7e]/g, "")})`,
    "x-movra-ai-provider": "movra-devstack",
    "x-movra-ai-auth-ms": String(tAuth - t0),
    "x-movra-ai-context-ms": String(tContext - tAuth),
    "x-movra-ai-prep-ms": String(Date.now() - t0),
  });
  res.flushHeaders();
  const pause = faults.answerChunkDelayMs ?? 12;
  const breakAt = faults.breakAnswerStream ? Math.floor(sizes.length / 2) : -1;
  answerStats(app).opened();
  try {
    let off = 0;
    for (let i = 0; i < sizes.length && !closed; i++) {
      if (i === breakAt) {
        res.destroy(); // the stream breaks midway: the client sees a network error, not an end
        return;
      }
      const piece = bytes.subarray(off, off + sizes[i]);
      res.write(piece);
      off += sizes[i];
      // A piece that ends inside a character gets a longer pause, so it reaches the client on its own.
      const split = off < bytes.length && (bytes[off] & 0xc0) === 0x80;
      if (pause || split) await new Promise((r) => setTimeout(r, split ? Math.max(pause, 30) : pause));
    }
    res.end();
  } finally {
    answerStats(app).closed();
  }
}

export async function handleApi(app: App, req: http.IncomingMessage, res: http.ServerResponse, url: URL, headers: Record<string, string>) {
  const p = url.pathname.replace(/\/+$/, "");
  const m = req.method || "GET";
  const json = (status: number, body: unknown) => sendJson(res, status, body, { ...headers, "Cache-Control": "no-store" });

  if (p === "/api/ai/answer" && m === "POST") return streamAnswer(app, req, res, headers, false);
  if (p === "/api/ai/prefetch" && m === "POST") return streamAnswer(app, req, res, headers, true);
  if (p === "/api/ai/warmup" && m === "POST") {
    const t0 = Date.now();
    answerStats(app).count("warmup");
    await requireUser(app, req);
    const body = (await jsonBody(req, 5 * MB)) as AnswerRequest;
    const prefix = [body.company, body.role, body.jd, body.resume, body.customPrompt, body.projectContext]
      .filter((s) => typeof s === "string")
      .join("\n");
    return json(200, { ok: true, warmMs: 1, totalMs: Date.now() - t0, prefixLen: prefix.length });
  }
  if (p === "/api/live/presence") {
    const user = await requireUser(app, req);
    if (m === "POST") return json(200, { ok: true, presence: app.presence.record(user.sub, await jsonBody(req, 4 * KB)) });
    if (m === "GET") return json(200, { presence: app.presence.get(user.sub) ?? null });
  }
  if (p === "/api/meetings" || p.startsWith("/api/meetings/"))
    return meetingsRoute(
      app,
      res,
      p,
      m,
      headers,
      () => requireUser(app, req),
      (l) => jsonBody(req, l),
    );
  if (p === "/api/account/delete" && m === "POST") {
    const user = await requireUser(app, req);
    await readBody(req, 4 * KB, () => apiError(413, "Request body too large"));
    await app.auth.deleteUser(user.sub);
    app.presence.forget(user.sub);
    return json(200, { success: true });
  }
  if (p === "/api/releases/version" && (m === "GET" || m === "HEAD")) return json(200, app.releases.info());
  if (p === "/api/deepgram/token" && m === "GET") {
    const user = await requireUser(app, req);
    const ttl = 300;
    const key = signSpeechToken(user.sub, ttl, app.opts.jwtSecret);
    return json(200, { key, access_token: key, expires_in: ttl });
  }
  if (p === "/api/health") return json(200, { ok: true, service: "movra-devstack" });
  throw apiError(404, "Not found");
}

export async function handleDownloads(
  app: App,
  req: http.IncomingMessage,
  res: http.ServerResponse,
  url: URL,
  headers: Record<string, string>,
) {
  const name = decodeURIComponent(url.pathname.slice("/downloads/".length));
  await app.releases.whenReady();
  if (name === "latest.json") {
    if (!app.releases.ready) throw apiError(404, "No published desktop update");
    const manifest = await app.releases.manifest(app.faults.state.updateFault === "other-key");
    return sendJson(res, 200, manifest, { ...headers, "Cache-Control": "no-cache" });
  }
  const file = /^[A-Za-z0-9._-]+$/.test(name) ? app.releases.file(name) : undefined;
  if (!file || !fs.existsSync(file)) throw apiError(404, "Not found");
  let data = fs.readFileSync(file);
  const fault = name.endsWith(".minisig") ? undefined : app.faults.state.updateFault;
  if (fault === "tampered") {
    data = Buffer.from(data);
    data[data.length >> 1] ^= 0x01;
  }
  res.writeHead(200, {
    ...headers,
    "Content-Type": name.endsWith(".minisig") ? "text/plain; charset=utf-8" : "application/octet-stream",
    "Content-Length": String(data.length),
  });
  if (req.method === "HEAD") return void res.end();
  if (fault === "truncated") {
    // Half of what was announced, then the connection goes away.
    res.write(data.subarray(0, data.length >> 1), () => res.destroy());
    return;
  }
  res.end(data);
}

/** Test-mode switches: faults, presence readout, release version. */
export async function handleAdmin(
  app: App,
  req: http.IncomingMessage,
  res: http.ServerResponse,
  url: URL,
  headers: Record<string, string>,
) {
  if (!app.opts.testMode) throw apiError(404, "Not found");
  const p = url.pathname;
  const m = req.method || "GET";
  const json = (status: number, body: unknown) => sendJson(res, status, body, headers);
  if (p === "/__devstack/faults") {
    if (m === "POST") app.faults.set(await jsonBody(req, 4 * KB));
    else if (m === "DELETE") app.faults.reset();
    return json(200, app.faults.state);
  }
  if (p === "/__devstack/presence" && m === "GET") return json(200, app.presence.all());
  if (p === "/__devstack/answers") {
    if (m === "DELETE") answerStats(app).reset();
    return json(200, answerStats(app).snapshot());
  }
  if (p === "/__devstack/release" && m === "POST") {
    const b = await jsonBody(req, 4 * KB);
    if (typeof b.version !== "string" || !/^v?\d+(\.\d+){0,3}$/.test(b.version)) throw apiError(400, "version must look like 1.2.3");
    const installers: Record<string, string> = {};
    for (const [member, platform] of [
      ["linuxPackage", "linux-x86_64"],
      ["windowsSetup", "windows-x86_64"],
    ]) {
      const file = b[member];
      if (file === undefined) continue;
      if (typeof file !== "string" || !path.isAbsolute(file) || !fs.existsSync(file))
        throw apiError(400, `${member} must be the absolute path of an existing file`);
      installers[platform] = file;
    }
    await app.releases.setVersion(b.version, installers);
    return json(200, app.releases.info());
  }
  throw apiError(404, "Not found");
}
