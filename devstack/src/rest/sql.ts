/**
 * SQL for PostgREST requests: select lists (with embedded relations), filters, order and paging,
 * and the insert, update and delete statements. Every value is a bound parameter; every
 * identifier has been found in the catalog and is then double-quoted. Nothing here runs a query.
 */
import type { Catalog, ForeignKey, Table } from "./catalog.js";
import {
  parseColumnsParam,
  parseCount,
  parseLogic,
  parseOperand,
  parseOrder,
  RestError,
  type Condition,
  type Logic,
  type Prefer,
  type SelectItem,
} from "./parse.js";

/** Query parameters that are not filters. */
const RESERVED = new Set(["select", "order", "limit", "offset", "columns", "on_conflict", "apikey"]);
const IDENT = /^[A-Za-z_][A-Za-z0-9_]*$/;
/** The alias of the request's table in every statement. */
const T = `"_t"`;

const q = (id: string) => `"${id.replace(/"/g, '""')}"`;

/** The bound values of one statement, in order. */
class Sql {
  params: unknown[] = [];
  bind(v: unknown): string {
    this.params.push(v);
    return `$${this.params.length}`;
  }
}

function unknownColumn(table: Table, col: string) {
  return new RestError(400, "42703", `column ${table.name}.${col} does not exist`);
}

function column(table: Table, col: string): string {
  if (!table.columns.has(col)) throw unknownColumn(table, col);
  return q(col);
}

const target = (table: Table) => `"public".${q(table.name)}`;

interface Relationship {
  fk: ForeignKey;
  /** one-to-many: the embedded table points at this one; many-to-one: this table points at it. */
  many: boolean;
}

function relationship(catalog: Catalog, from: Table, name: string, hint?: string): { rel: Relationship; target: Table } {
  const embedded = catalog.table(name);
  const found: Relationship[] = [];
  if (embedded) {
    for (const fk of catalog.foreignKeys) {
      if (fk.table === embedded.name && fk.refTable === from.name) found.push({ fk, many: true });
      else if (fk.table === from.name && fk.refTable === embedded.name) found.push({ fk, many: false });
    }
  }
  const matches = hint ? found.filter((r) => r.fk.name === hint || r.fk.columns.includes(hint)) : found;
  if (!embedded || matches.length === 0) {
    throw new RestError(
      400,
      "PGRST200",
      `Could not find a relationship between '${from.name}' and '${name}' in the schema cache`,
      `Searched for a foreign key relationship between '${from.name}' and '${name}' in the schema 'public', but no matches were found.`,
    );
  }
  if (matches.length > 1) {
    throw new RestError(
      300,
      "PGRST201",
      `Could not embed because more than one relationship was found for '${from.name}' and '${name}'`,
      null,
      `Try changing '${name}' to one of the foreign key names: ${matches.map((m) => m.fk.name).join(", ")}`,
    );
  }
  return { rel: matches[0], target: embedded };
}

function quoteLiteral(s: string): string {
  if (!IDENT.test(s)) throw new RestError(400, "PGRST100", `"failed to parse select parameter"`, `bad alias "${s}"`);
  return `'${s}'`;
}

/**
 * The select list of `table` (alias `alias`), embedded relations as correlated subqueries.
 * Conditions that `!inner` embeddings put on the parent row are added to `innerJoins`.
 */
function selectList(catalog: Catalog, table: Table, alias: string, items: SelectItem[], innerJoins: string[], depth = 0): string {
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
      const { rel, target: embedded } = relationship(catalog, table, it.name, it.hint);
      const child = `"_e${depth}_${n++}"`;
      const cond = rel.many
        ? rel.fk.columns.map((c, i) => `${child}.${q(c)} = ${alias}.${q(rel.fk.refColumns[i])}`).join(" and ")
        : rel.fk.columns.map((c, i) => `${child}.${q(rel.fk.refColumns[i])} = ${alias}.${q(c)}`).join(" and ");
      const from = `from ${target(embedded)} as ${child} where ${cond}`;
      const key = q(it.alias ?? it.name);
      const counts = it.items.filter((x) => x.kind === "count");
      if (counts.length) {
        if (counts.length !== it.items.length || !rel.many) {
          throw new RestError(400, "PGRST100", `"failed to parse select parameter"`, "count must stand alone in a to-many embedding");
        }
        const label = (counts[0] as { alias?: string }).alias ?? "count";
        out.push(`(select json_build_array(json_build_object(${quoteLiteral(label)}, count(*))) ${from}) as ${key}`);
      } else {
        const inner = selectList(catalog, embedded, child, it.items, [], depth + 1);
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

const IS_VALUES: Record<string, string> = { null: "null", true: "true", false: "false", unknown: "unknown" };

function condSql(table: Table, c: Condition | Logic, sql: Sql): string {
  if (c.kind === "logic") {
    const inner = c.items.map((x) => condSql(table, x, sql)).join(c.op === "and" ? " and " : " or ");
    return c.negate ? `not (${inner})` : `(${inner})`;
  }
  const col = `${T}.${column(table, c.column)}`;
  const pattern = () => sql.bind(String(c.value).replace(/\*/g, "%"));
  let s: string;
  switch (c.op) {
    case "eq":
      s = `${col} = ${sql.bind(c.value)}`;
      break;
    case "neq":
      s = `${col} <> ${sql.bind(c.value)}`;
      break;
    case "gt":
      s = `${col} > ${sql.bind(c.value)}`;
      break;
    case "gte":
      s = `${col} >= ${sql.bind(c.value)}`;
      break;
    case "lt":
      s = `${col} < ${sql.bind(c.value)}`;
      break;
    case "lte":
      s = `${col} <= ${sql.bind(c.value)}`;
      break;
    case "like":
      s = `${col}::text like ${pattern()}`;
      break;
    case "ilike":
      s = `${col}::text ilike ${pattern()}`;
      break;
    case "in":
      s = `${col} = any(${sql.bind(c.value)})`;
      break;
    case "cs":
      s = `${col} @> ${sql.bind(c.value)}`;
      break;
    case "cd":
      s = `${col} <@ ${sql.bind(c.value)}`;
      break;
    case "ov":
      s = `${col} && ${sql.bind(c.value)}`;
      break;
    case "is":
      s = `${col} is ${IS_VALUES[c.value as string]}`;
      break;
  }
  return c.negate ? `not (${s})` : s;
}

/** The where clause of the filters in `params` (column filters, `and`/`or` trees), with `extra` conditions. */
function whereSql(table: Table, params: URLSearchParams, sql: Sql, extra: string[] = []): string {
  const parts: string[] = [...extra];
  for (const [key, value] of params) {
    if (RESERVED.has(key)) continue;
    const logic = /^(not\.)?(and|or)$/.exec(key);
    if (logic) {
      parts.push(condSql(table, parseLogic(logic[2] as "and" | "or", !!logic[1], value), sql));
      continue;
    }
    if (!IDENT.test(key)) {
      if (/^[A-Za-z_][A-Za-z0-9_]*\./.test(key)) {
        throw new RestError(
          400,
          "PGRST100",
          `"failed to parse filter (${key})"`,
          "filters on embedded resources are not supported by devstack",
        );
      }
      throw unknownColumn(table, key);
    }
    parts.push(condSql(table, parseOperand(key, value), sql));
  }
  return parts.length ? `where ${parts.join(" and ")}` : "";
}

function orderSql(table: Table, params: URLSearchParams): string {
  const raw = params.get("order");
  if (!raw) return "";
  const terms = parseOrder(raw).map(
    (t) => `${T}.${column(table, t.column)} ${t.desc ? "desc" : "asc"}${t.nulls ? ` nulls ${t.nulls}` : ""}`,
  );
  return `order by ${terms.join(", ")}`;
}

/** What a statement builder needs of a request. */
export interface Query {
  table: Table;
  params: URLSearchParams;
  select: SelectItem[];
  prefer: Prefer;
}

/** The JSON array of the selected rows (`body`) and their number (`n`), from a row source. */
const aggregate = (list: string, rest: string) =>
  `select coalesce(json_agg(_r), '[]'::json)::text as body, count(*)::int as n from (select ${list} ${rest}) _r`;

export interface ReadStatement {
  text: string;
  params: unknown[];
  /** The total row count of the filters (for `Prefer: count=`), with its own parameters. */
  countText: string;
  countParams: unknown[];
  offset: number;
}

export function readStatement(catalog: Catalog, r: Query): ReadStatement {
  const sql = new Sql();
  const joins: string[] = [];
  const list = selectList(catalog, r.table, T, r.select, joins);
  const where = whereSql(r.table, r.params, sql, joins);
  const whereParams = sql.params.length;
  const order = orderSql(r.table, r.params);
  const limit = parseCount(r.params.get("limit"), "limit");
  const offset = parseCount(r.params.get("offset"), "offset") ?? 0;
  const from = `from ${target(r.table)} as ${T}`;
  const page = `${limit !== undefined ? `limit ${sql.bind(limit)}` : ""} ${offset ? `offset ${sql.bind(offset)}` : ""}`;
  return {
    text: aggregate(list, `${from} ${where} ${order} ${page}`),
    params: sql.params,
    countText: `select count(*)::int as n ${from} ${where}`,
    countParams: sql.params.slice(0, whereParams),
    offset,
  };
}

/** A data-changing statement whose returned rows are shaped by the request's select list. */
export interface WriteStatement {
  text: string;
  params: unknown[];
  /** An upsert: fewer rows written than sent means some met a row of `key` the caller cannot see. */
  conflict?: { rows: number; key: string };
}

function writeStatement(catalog: Catalog, r: Query, sql: Sql, write: string): WriteStatement {
  const list = selectList(catalog, r.table, T, r.select, []);
  return { text: `with _w as (${write} returning ${T}.*) ${aggregate(list, `from _w as ${T}`)}`, params: sql.params };
}

/** Checks the rows of a write body against the table's columns. */
export function rowsOf(table: Table, body: unknown): Record<string, unknown>[] {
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

/** The insert of `rows` (at least one), with `on conflict` for `Prefer: resolution=`. */
export function insertStatement(catalog: Catalog, r: Query, rows: Record<string, unknown>[]): WriteStatement {
  const { table } = r;
  const colsParam = r.params.get("columns");
  let cols = colsParam ? parseColumnsParam(colsParam) : [...new Set(rows.flatMap((row) => Object.keys(row)))];
  for (const c of cols) column(table, c);
  cols = [...new Set(cols)];
  const sql = new Sql();
  const into = target(table);
  let write: string;
  if (cols.length === 0) {
    if (rows.length > 1) throw new RestError(400, "PGRST102", "All object keys must match");
    write = `insert into ${into} as ${T} default values`;
  } else {
    const values = rows.map((row) => {
      const p = sql.bind(JSON.stringify(row));
      const cells = cols.map((c) =>
        Object.prototype.hasOwnProperty.call(row, c)
          ? `(json_populate_record(null::${into}, ${p}::json)).${q(c)}`
          : r.prefer.missing === "default"
            ? "default"
            : "null",
      );
      return `(${cells.join(", ")})`;
    });
    write = `insert into ${into} as ${T} (${cols.map(q).join(", ")}) values ${values.join(", ")}`;
    if (r.prefer.resolution) {
      const onConflict = r.params.get("on_conflict");
      const conflict = onConflict ? parseColumnsParam(onConflict) : table.primaryKey;
      for (const c of conflict) column(table, c);
      const updates = cols.filter((c) => !conflict.includes(c)).map((c) => `${q(c)} = excluded.${q(c)}`);
      if (r.prefer.resolution === "ignore-duplicates" || updates.length === 0) {
        write += ` on conflict (${conflict.map(q).join(", ")}) do nothing`;
      } else {
        // A conflicting row the caller cannot see is skipped rather than failing the update
        // policy, whose error would tell that the row exists; the caller then gets the answer of a
        // plain insert of that key (see `conflict`).
        const visible = conflict.map((c) => `"_v".${q(c)} = ${T}.${q(c)}`).join(" and ");
        write += ` on conflict (${conflict.map(q).join(", ")}) do update set ${updates.join(", ")} where exists (select 1 from ${into} as "_v" where ${visible})`;
        const key = table.uniqueKeys.find((k) => k.columns.length === conflict.length && k.columns.every((c) => conflict.includes(c)));
        if (key) return { ...writeStatement(catalog, r, sql, write), conflict: { rows: rows.length, key: key.name } };
      }
    }
  }
  return writeStatement(catalog, r, sql, write);
}

/** The update of the filtered rows with the columns of `row` (which has at least one). */
export function updateStatement(catalog: Catalog, r: Query, row: Record<string, unknown>): WriteStatement {
  const sql = new Sql();
  const into = target(r.table);
  const p = sql.bind(JSON.stringify(row));
  const sets = Object.keys(row).map((k) => `${q(k)} = (json_populate_record(null::${into}, ${p}::json)).${q(k)}`);
  const where = whereSql(r.table, r.params, sql);
  return writeStatement(catalog, r, sql, `update ${into} as ${T} set ${sets.join(", ")} ${where}`);
}

export function deleteStatement(catalog: Catalog, r: Query): WriteStatement {
  const sql = new Sql();
  const where = whereSql(r.table, r.params, sql);
  return writeStatement(catalog, r, sql, `delete from ${target(r.table)} as ${T} ${where}`);
}
