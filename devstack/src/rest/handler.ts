/**
 * PostgREST at /rest/v1/<table>: reads, inserts, updates and deletes translated to SQL in which
 * every value is a bound parameter and every identifier has been found in the catalog and is then
 * double-quoted. Each request runs as the caller's role with the caller's JWT claims, so row-level
 * security decides which rows it sees.
 */
import type http from "node:http";
import type { App } from "../app.js";
import { requireApiKey } from "../auth/routes.js";
import { verifyToken } from "../auth/tokens.js";
import type { Claims } from "../db/database.js";
import { bearerToken, MB, readBody } from "../http/util.js";
import type { ForeignKey, Table } from "./catalog.js";
import { fromPgError } from "./errors.js";
import {
  parseColumnsParam, parseCount, parseLogic, parseOperand, parseOrder, parsePrefer, parseSelect, RestError,
  type Condition, type Logic, type SelectItem,
} from "./parse.js";

const RESERVED = new Set(["select", "order", "limit", "offset", "columns", "on_conflict", "apikey"]);
const OBJECT_TYPE = "application/vnd.pgrst.object+json";
const IDENT = /^[A-Za-z_][A-Za-z0-9_]*$/;
const q = (id: string) => `"${id.replace(/"/g, '""')}"`;

class Sql {
  params: unknown[] = [];
  bind(v: unknown): string {
    this.params.push(v);
    return `$${this.params.length}`;
  }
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

function unknownColumn(table: Table, col: string) {
  return new RestError(400, "42703", `column ${table.name}.${col} does not exist`);
}

function column(table: Table, col: string): string {
  if (!table.columns.has(col)) throw unknownColumn(table, col);
  return q(col);
}

interface Relationship {
  fk: ForeignKey;
  /** one-to-many: the embedded table points at this one; many-to-one: this table points at it. */
  many: boolean;
}

function relationship(app: App, from: Table, name: string, hint?: string): { rel: Relationship; target: Table } {
  const target = app.catalog.table(name);
  const found: Relationship[] = [];
  if (target) {
    for (const fk of app.catalog.foreignKeys) {
      if (fk.table === target.name && fk.refTable === from.name) found.push({ fk, many: true });
      else if (fk.table === from.name && fk.refTable === target.name) found.push({ fk, many: false });
    }
  }
  const matches = hint ? found.filter((r) => r.fk.name === hint || r.fk.columns.includes(hint)) : found;
  if (!target || matches.length === 0) {
    throw new RestError(
      400,
      "PGRST200",
      `Could not find a relationship between '${from.name}' and '${name}' in the schema cache`,
      `Searched for a foreign key relationship between '${from.name}' and '${name}' in the schema 'public', but no matches were found.`,
    );
  }
  if (matches.length > 1) {
    throw new RestError(300, "PGRST201", `Could not embed because more than one relationship was found for '${from.name}' and '${name}'`,
      null, `Try changing '${name}' to one of the foreign key names: ${matches.map((m) => m.fk.name).join(", ")}`);
  }
  return { rel: matches[0], target };
}

/** The select list of `table` (alias `alias`), embedded relations as correlated subqueries. */
function selectList(app: App, table: Table, alias: string, items: SelectItem[], innerJoins: string[], depth = 0): string {
  const out: string[] = [];
  let n = 0;
  for (const it of items) {
    if (it.kind === "star") out.push(`${alias}.*`);
    else if (it.kind === "column") {
      out.push(`${alias}.${column(table, it.name)}${it.cast ? `::${it.cast}` : ""} as ${q(it.alias ?? it.name)}`);
    } else if (it.kind === "count") {
      throw new RestError(400, "PGRST123", "Use of aggregate functions is not allowed");
    } else {
      if (depth > 0) throw new RestError(400, "PGRST100", "only one level of embedding is supported by devstack");
      const { rel, target } = relationship(app, table, it.name, it.hint);
      const child = `"_e${depth}_${n++}"`;
      const cond = rel.many
        ? rel.fk.columns.map((c, i) => `${child}.${q(c)} = ${alias}.${q(rel.fk.refColumns[i])}`).join(" and ")
        : rel.fk.columns.map((c, i) => `${child}.${q(rel.fk.refColumns[i])} = ${alias}.${q(c)}`).join(" and ");
      const from = `from "public".${q(target.name)} as ${child} where ${cond}`;
      const key = q(it.alias ?? it.name);
      const counts = it.items.filter((x) => x.kind === "count");
      if (counts.length) {
        if (counts.length !== it.items.length || !rel.many) {
          throw new RestError(400, "PGRST100", `"failed to parse select parameter"`, "count must stand alone in a to-many embedding");
        }
        const label = (counts[0] as { alias?: string }).alias ?? "count";
        out.push(`(select json_build_array(json_build_object(${quoteLiteral(label)}, count(*))) ${from}) as ${key}`);
      } else {
        const inner = selectList(app, target, child, it.items, [], depth + 1);
        out.push(
          rel.many
            ? `coalesce((select json_agg(_x) from (select ${inner} ${from}) _x), '[]'::json) as ${key}`
            : `(select row_to_json(_x) from (select ${inner} ${from} limit 1) _x) as ${key}`,
        );
      }
      if (it.inner) innerJoins.push(`exists (select 1 ${from})`);
    }
  }
  return out.join(", ");
}

function quoteLiteral(s: string): string {
  if (!IDENT.test(s)) throw new RestError(400, "PGRST100", `"failed to parse select parameter"`, `bad alias "${s}"`);
  return `'${s}'`;
}

function condSql(table: Table, alias: string, c: Condition | Logic, sql: Sql): string {
  if (c.kind === "logic") {
    const inner = c.items.map((x) => condSql(table, alias, x, sql)).join(c.op === "and" ? " and " : " or ");
    return c.negate ? `not (${inner})` : `(${inner})`;
  }
  const col = `${alias}.${column(table, c.column)}`;
  let s: string;
  switch (c.op) {
    case "eq": s = `${col} = ${sql.bind(c.value)}`; break;
    case "neq": s = `${col} <> ${sql.bind(c.value)}`; break;
    case "gt": s = `${col} > ${sql.bind(c.value)}`; break;
    case "gte": s = `${col} >= ${sql.bind(c.value)}`; break;
    case "lt": s = `${col} < ${sql.bind(c.value)}`; break;
    case "lte": s = `${col} <= ${sql.bind(c.value)}`; break;
    case "like": s = `${col}::text like ${sql.bind(String(c.value).replace(/\*/g, "%"))}`; break;
    case "ilike": s = `${col}::text ilike ${sql.bind(String(c.value).replace(/\*/g, "%"))}`; break;
    case "in": s = `${col} = any(${sql.bind(c.value)})`; break;
    case "cs": s = `${col} @> ${sql.bind(c.value)}`; break;
    case "cd": s = `${col} <@ ${sql.bind(c.value)}`; break;
    case "ov": s = `${col} && ${sql.bind(c.value)}`; break;
    case "is": s = `${col} is ${({ null: "null", true: "true", false: "false", unknown: "unknown" } as Record<string, string>)[c.value as string]}`; break;
  }
  return c.negate ? `not (${s})` : s;
}

function whereSql(table: Table, url: URL, sql: Sql, extra: string[] = []): string {
  const parts: string[] = [...extra];
  for (const [key, value] of url.searchParams) {
    if (RESERVED.has(key)) continue;
    const logic = /^(not\.)?(and|or)$/.exec(key);
    if (logic) {
      parts.push(condSql(table, `"_t"`, parseLogic(logic[2] as "and" | "or", !!logic[1], value), sql));
      continue;
    }
    if (!IDENT.test(key)) {
      if (/^[A-Za-z_][A-Za-z0-9_]*\./.test(key)) {
        throw new RestError(400, "PGRST100", `"failed to parse filter (${key})"`, "filters on embedded resources are not supported by devstack");
      }
      throw unknownColumn(table, key);
    }
    parts.push(condSql(table, `"_t"`, parseOperand(key, value), sql));
  }
  return parts.length ? `where ${parts.join(" and ")}` : "";
}

function orderSql(table: Table, url: URL): string {
  const raw = url.searchParams.get("order");
  if (!raw) return "";
  const terms = parseOrder(raw).map(
    (t) => `"_t".${column(table, t.column)} ${t.desc ? "desc" : "asc"}${t.nulls ? ` nulls ${t.nulls}` : ""}`,
  );
  return `order by ${terms.join(", ")}`;
}

function checkProfile(req: http.IncomingMessage) {
  for (const h of ["accept-profile", "content-profile"]) {
    const v = req.headers[h];
    if (v !== undefined && v !== "public") {
      throw new RestError(406, "PGRST106", "The schema must be one of the following: public", null);
    }
  }
}

function wantsObject(req: http.IncomingMessage) {
  return String(req.headers.accept || "").includes(OBJECT_TYPE);
}

function singleOrThrow(n: number) {
  if (n !== 1) {
    throw new RestError(406, "PGRST116", "Cannot coerce the result to a single JSON object", `The result contains ${n} rows`);
  }
}

async function readJsonBody(req: http.IncomingMessage): Promise<unknown> {
  const buf = await readBody(req, 20 * MB, () => new RestError(413, "PGRST413", "Request Entity Too Large", "The request body exceeds 20 MB"));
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
  const table = IDENT.test(name) ? app.catalog.table(name) : undefined;
  if (!table) {
    throw new RestError(404, "PGRST205", `Could not find the table 'public.${name.slice(0, 80)}' in the schema cache`);
  }
  const method = req.method || "GET";
  const prefer = parsePrefer(req.headers.prefer);
  const single = wantsObject(req);
  const items = parseSelect(url.searchParams.get("select"));
  const body = method === "POST" || method === "PATCH" ? await readJsonBody(req) : undefined;

  const run = async () => {
    if (method === "GET" || method === "HEAD") return readRows(app, table, url, items, prefer, single, claims);
    if (method === "POST") return insertRows(app, table, url, items, prefer, single, claims, body);
    if (method === "PATCH") return updateRows(app, table, url, items, prefer, single, claims, body);
    if (method === "DELETE") return deleteRows(app, table, url, items, prefer, single, claims);
    throw new RestError(405, "PGRST117", `Unsupported HTTP method: ${method}`);
  };
  let result: { status: number; body?: string; range?: string };
  try {
    result = await run();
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
  h["Content-Type"] = `${single ? OBJECT_TYPE : "application/json"}; charset=utf-8`;
  h["Content-Length"] = String(Buffer.byteLength(result.body));
  res.writeHead(result.status, h);
  res.end(method === "HEAD" ? undefined : result.body);
}

type Result = { status: number; body?: string; range?: string };

function shape(text: string, n: number, single: boolean): string {
  if (!single) return text;
  singleOrThrow(n);
  return JSON.stringify((JSON.parse(text) as unknown[])[0]);
}

async function readRows(app: App, table: Table, url: URL, items: SelectItem[], prefer: ReturnType<typeof parsePrefer>, single: boolean, claims: Claims): Promise<Result> {
  const sql = new Sql();
  const joins: string[] = [];
  const list = selectList(app, table, `"_t"`, items, joins);
  const where = whereSql(table, url, sql, joins);
  const whereParams = sql.params.length;
  const order = orderSql(table, url);
  const limit = parseCount(url.searchParams.get("limit"), "limit");
  const offset = parseCount(url.searchParams.get("offset"), "offset") ?? 0;
  const from = `from "public".${q(table.name)} as "_t"`;
  const page = `${limit !== undefined ? `limit ${sql.bind(limit)}` : ""} ${offset ? `offset ${sql.bind(offset)}` : ""}`;
  const text = `select coalesce(json_agg(_r), '[]'::json)::text as body, count(*)::int as n from (select ${list} ${from} ${where} ${order} ${page}) _r`;
  return app.db.asUser(claims, async (c) => {
    const r = await c.query(text, sql.params);
    const n: number = r.rows[0].n;
    let total = "*";
    if (prefer.count) {
      const cr = await c.query(`select count(*)::int as n ${from} ${where}`, sql.params.slice(0, whereParams));
      total = String(cr.rows[0].n);
    }
    const range = n > 0 ? `${offset}-${offset + n - 1}/${total}` : `*/${total}`;
    return { status: 200, body: shape(r.rows[0].body, n, single), range };
  });
}

function rowsOf(table: Table, body: unknown): Record<string, unknown>[] {
  const rows = Array.isArray(body) ? body : [body];
  for (const row of rows) {
    if (typeof row !== "object" || row === null || Array.isArray(row)) throw new RestError(400, "PGRST102", "Empty or invalid json");
    for (const k of Object.keys(row)) {
      if (!table.columns.has(k)) {
        throw new RestError(400, "PGRST204", `Could not find the '${k.slice(0, 80)}' column of '${table.name}' in the schema cache`);
      }
    }
  }
  return rows as Record<string, unknown>[];
}

async function writeAndSelect(
  app: App, table: Table, claims: Claims, sql: Sql, write: string, items: SelectItem[], prefer: ReturnType<typeof parsePrefer>, single: boolean, okStatus: number,
): Promise<Result> {
  const list = selectList(app, table, `"_t"`, items, []);
  const text = `with _w as (${write} returning "_t".*) select coalesce(json_agg(_r), '[]'::json)::text as body, count(*)::int as n from (select ${list} from _w as "_t") _r`;
  return app.db.asUser(claims, async (c) => {
    const r = await c.query(text, sql.params);
    const n: number = r.rows[0].n;
    const body = shape(r.rows[0].body, n, single); // throws (and so rolls back) when .single() sees != 1 row
    if (prefer.return !== "representation") return { status: okStatus === 201 ? 201 : 204, range: `*/*` };
    return { status: okStatus, body, range: n > 0 ? `0-${n - 1}/*` : "*/*" };
  });
}

async function insertRows(app: App, table: Table, url: URL, items: SelectItem[], prefer: ReturnType<typeof parsePrefer>, single: boolean, claims: Claims, body: unknown): Promise<Result> {
  const rows = rowsOf(table, body);
  if (rows.length === 0) return { status: 201, body: prefer.return === "representation" ? "[]" : undefined };
  const colsParam = url.searchParams.get("columns");
  let cols = colsParam ? parseColumnsParam(colsParam) : [...new Set(rows.flatMap((r) => Object.keys(r)))];
  for (const c of cols) column(table, c);
  cols = [...new Set(cols)];
  const sql = new Sql();
  const target = `"public".${q(table.name)}`;
  let write: string;
  if (cols.length === 0) {
    if (rows.length > 1) throw new RestError(400, "PGRST102", "All object keys must match");
    write = `insert into ${target} as "_t" default values`;
  } else {
    const values = rows.map((row) => {
      const p = sql.bind(JSON.stringify(row));
      const cells = cols.map((c) =>
        Object.prototype.hasOwnProperty.call(row, c)
          ? `(json_populate_record(null::${target}, ${p}::json)).${q(c)}`
          : prefer.missing === "default" ? "default" : "null",
      );
      return `(${cells.join(", ")})`;
    });
    write = `insert into ${target} as "_t" (${cols.map(q).join(", ")}) values ${values.join(", ")}`;
    if (prefer.resolution) {
      const conflict = url.searchParams.get("on_conflict") ? parseColumnsParam(url.searchParams.get("on_conflict")!) : table.primaryKey;
      for (const c of conflict) column(table, c);
      const updates = cols.filter((c) => !conflict.includes(c)).map((c) => `${q(c)} = excluded.${q(c)}`);
      write +=
        prefer.resolution === "ignore-duplicates" || updates.length === 0
          ? ` on conflict (${conflict.map(q).join(", ")}) do nothing`
          : ` on conflict (${conflict.map(q).join(", ")}) do update set ${updates.join(", ")}`;
    }
  }
  return writeAndSelect(app, table, claims, sql, write, items, prefer, single, 201);
}

async function updateRows(app: App, table: Table, url: URL, items: SelectItem[], prefer: ReturnType<typeof parsePrefer>, single: boolean, claims: Claims, body: unknown): Promise<Result> {
  if (Array.isArray(body)) throw new RestError(400, "PGRST102", "Empty or invalid json");
  const [row] = rowsOf(table, body);
  const keys = Object.keys(row);
  const sql = new Sql();
  const target = `"public".${q(table.name)}`;
  if (keys.length === 0) {
    // Nothing to change.
    return prefer.return === "representation" ? { status: 200, body: single ? "null" : "[]" } : { status: 204 };
  }
  const p = sql.bind(JSON.stringify(row));
  const sets = keys.map((k) => `${q(k)} = (json_populate_record(null::${target}, ${p}::json)).${q(k)}`);
  const where = whereSql(table, url, sql);
  const write = `update ${target} as "_t" set ${sets.join(", ")} ${where}`;
  return writeAndSelect(app, table, claims, sql, write, items, prefer, single, 200);
}

async function deleteRows(app: App, table: Table, url: URL, items: SelectItem[], prefer: ReturnType<typeof parsePrefer>, single: boolean, claims: Claims): Promise<Result> {
  const sql = new Sql();
  const where = whereSql(table, url, sql);
  const write = `delete from "public".${q(table.name)} as "_t" ${where}`;
  return writeAndSelect(app, table, claims, sql, write, items, prefer, single, 200);
}
