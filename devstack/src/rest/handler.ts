/**
 * PostgREST at /rest/v1/<table>: the HTTP side (API key, caller, schema profile, body, answer
 * shape) and the four operations. The SQL itself is built in sql.ts. Each request runs as the
 * caller's role with the caller's JWT claims, so row-level security decides which rows it sees.
 */
import type http from "node:http";
import type { App } from "../app.js";
import { requireApiKey } from "../auth/routes.js";
import { verifyToken } from "../auth/tokens.js";
import type { Claims } from "../db/database.js";
import { bearerToken, MB, readBody } from "../http/util.js";
import type { Table } from "./catalog.js";
import { fromPgError } from "./errors.js";
import { parsePrefer, parseSelect, RestError, type Prefer, type SelectItem } from "./parse.js";
import { deleteStatement, insertStatement, readStatement, rowsOf, updateStatement, type WriteStatement } from "./sql.js";

const OBJECT_TYPE = "application/vnd.pgrst.object+json";
const TABLE_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** One PostgREST request, as the operations see it. */
export interface RestRequest {
  table: Table;
  method: string;
  params: URLSearchParams;
  select: SelectItem[];
  prefer: Prefer;
  /** `.single()`: the answer is one object, and exactly one row must match. */
  single: boolean;
  claims: Claims;
  /** The parsed JSON body of POST and PATCH. */
  body?: unknown;
}

interface Result {
  status: number;
  body?: string;
  range?: string;
}

/** The caller's claims: the bearer JWT, else the API key (anon). */
export async function restClaims(app: App, req: http.IncomingMessage, url: URL): Promise<Claims> {
  const token = bearerToken(req) || (req.headers.apikey as string | undefined) || url.searchParams.get("apikey") || undefined;
  const v = await verifyToken(token, app.opts.jwtSecret);
  if (!v.ok) {
    if (v.reason === "expired") throw new RestError(401, "PGRST303", "JWT expired");
    throw new RestError(401, "PGRST301", v.reason === "missing" ? "No suitable key or wrong key type" : "JWSError JWSInvalidSignature");
  }
  return v.claims;
}

function checkProfile(req: http.IncomingMessage) {
  for (const h of ["accept-profile", "content-profile"]) {
    const v = req.headers[h];
    if (v !== undefined && v !== "public") {
      throw new RestError(406, "PGRST106", "The schema must be one of the following: public", null);
    }
  }
}

/**
 * The largest write: a document of 50,000 characters, a session's transcript, or one request of a
 * session's answers (the client sends those in requests of at most 4 MB; one answer with ten
 * screenshots stays below this). Bigger bodies only tie up the database for everyone else.
 */
export const MAX_REST_BODY = 8 * MB;

async function readJsonBody(req: http.IncomingMessage): Promise<unknown> {
  const buf = await readBody(
    req,
    MAX_REST_BODY,
    () => new RestError(413, "PGRST413", "Request Entity Too Large", "The request body exceeds 8 MB"),
  );
  if (buf.length === 0) throw new RestError(400, "PGRST102", "Empty or invalid json");
  try {
    return JSON.parse(buf.toString("utf8"));
  } catch {
    throw new RestError(400, "PGRST102", "Empty or invalid json");
  }
}

export async function handleRest(app: App, req: http.IncomingMessage, res: http.ServerResponse, url: URL, headers: Record<string, string>) {
  await requireApiKey(app, req, url);
  checkProfile(req);
  const claims = await restClaims(app, req, url);
  const name = decodeURIComponent(url.pathname.slice("/rest/v1/".length)).replace(/\/$/, "");
  const table = TABLE_NAME.test(name) ? app.catalog.table(name) : undefined;
  if (!table) {
    throw new RestError(404, "PGRST205", `Could not find the table 'public.${name.slice(0, 80)}' in the schema cache`);
  }
  const method = req.method || "GET";
  const operation = OPERATIONS.get(method);
  const request: RestRequest = {
    table,
    method,
    params: url.searchParams,
    select: parseSelect(url.searchParams.get("select")),
    prefer: parsePrefer(req.headers.prefer),
    single: String(req.headers.accept || "").includes(OBJECT_TYPE),
    claims,
    body: method === "POST" || method === "PATCH" ? await readJsonBody(req) : undefined,
  };
  if (!operation) throw new RestError(405, "PGRST117", `Unsupported HTTP method: ${method}`);
  let result: Result;
  try {
    result = await operation(app, request);
  } catch (e) {
    throw fromPgError(e, claims.role) ?? e;
  }
  const h: Record<string, string> = { ...headers };
  if (result.range) h["Content-Range"] = result.range;
  if (result.body === undefined) {
    res.writeHead(result.status, h);
    res.end();
    return;
  }
  h["Content-Type"] = `${request.single ? OBJECT_TYPE : "application/json"}; charset=utf-8`;
  h["Content-Length"] = String(Buffer.byteLength(result.body));
  res.writeHead(result.status, h);
  res.end(method === "HEAD" ? undefined : result.body);
}

/** The rows as the caller asked for them: the array, or with `.single()` its one object. */
function shape(text: string, n: number, single: boolean): string {
  if (!single) return text;
  if (n !== 1) {
    throw new RestError(406, "PGRST116", "Cannot coerce the result to a single JSON object", `The result contains ${n} rows`);
  }
  return JSON.stringify((JSON.parse(text) as unknown[])[0]);
}

async function readRows(app: App, r: RestRequest): Promise<Result> {
  const s = readStatement(app.catalog, r);
  return app.db.asUser(r.claims, async (c) => {
    const rows = await c.query(s.text, s.params);
    const n: number = rows.rows[0].n;
    let total = "*";
    if (r.prefer.count) total = String((await c.query(s.countText, s.countParams)).rows[0].n);
    const range = n > 0 ? `${s.offset}-${s.offset + n - 1}/${total}` : `*/${total}`;
    return { status: 200, body: shape(rows.rows[0].body, n, r.single), range };
  });
}

/** Runs a write; answers its rows with `Prefer: return=representation`, else nothing. */
async function write(app: App, r: RestRequest, s: WriteStatement, okStatus: 200 | 201): Promise<Result> {
  return app.db.asUser(r.claims, async (c) => {
    const rows = await c.query(s.text, s.params);
    const n: number = rows.rows[0].n;
    if (s.conflict && n < s.conflict.rows) {
      // What a plain insert of the same rows answers (PostgreSQL hides the key's value under row security).
      throw new RestError(409, "23505", `duplicate key value violates unique constraint "${s.conflict.key}"`);
    }
    const body = shape(rows.rows[0].body, n, r.single); // throws (and so rolls back) when .single() sees != 1 row
    if (r.prefer.return !== "representation") return { status: okStatus === 201 ? 201 : 204, range: `*/*` };
    return { status: okStatus, body, range: n > 0 ? `0-${n - 1}/*` : "*/*" };
  });
}

async function insertRows(app: App, r: RestRequest): Promise<Result> {
  const rows = rowsOf(r.table, r.body);
  if (rows.length === 0) return { status: 201, body: r.prefer.return === "representation" ? "[]" : undefined };
  return write(app, r, insertStatement(app.catalog, r, rows), 201);
}

async function updateRows(app: App, r: RestRequest): Promise<Result> {
  if (Array.isArray(r.body)) throw new RestError(400, "PGRST102", "Empty or invalid json");
  const [row] = rowsOf(r.table, r.body);
  if (Object.keys(row).length === 0) {
    // Nothing to change.
    return r.prefer.return === "representation" ? { status: 200, body: r.single ? "null" : "[]" } : { status: 204 };
  }
  return write(app, r, updateStatement(app.catalog, r, row), 200);
}

async function deleteRows(app: App, r: RestRequest): Promise<Result> {
  return write(app, r, deleteStatement(app.catalog, r), 200);
}

const OPERATIONS = new Map<string, (app: App, r: RestRequest) => Promise<Result>>([
  ["GET", readRows],
  ["HEAD", readRows],
  ["POST", insertRows],
  ["PATCH", updateRows],
  ["DELETE", deleteRows],
]);
