/**
 * Parser for the PostgREST query language subset the client uses: `select` with one level of
 * embedding, filters with `not.`, logic trees (`or`, `and`), `order`, `limit`, `offset`.
 * It produces plain data; nothing here touches SQL. Identifiers are validated later against the
 * catalog, values are kept as strings to be bound as parameters.
 */
import { HttpError } from "../http/util.js";

export class RestError extends HttpError {
  constructor(status: number, code: string, message: string, details: string | null = null, hint: string | null = null) {
    super(status, { code, details, hint, message });
  }
}

export const parseError = (what: string, details: string) => new RestError(400, "PGRST100", `"failed to parse ${what}"`, details);

export type SelectItem =
  | { kind: "star" }
  | { kind: "column"; name: string; alias?: string; cast?: string }
  | { kind: "count"; alias?: string }
  | { kind: "embed"; name: string; alias?: string; hint?: string; inner: boolean; items: SelectItem[] };

const IDENT = /^[A-Za-z_][A-Za-z0-9_]*$/;
export const CASTS = new Set([
  "text",
  "int",
  "int4",
  "int8",
  "integer",
  "bigint",
  "numeric",
  "float8",
  "bool",
  "boolean",
  "json",
  "jsonb",
  "date",
  "timestamptz",
  "uuid",
]);

function stripSpaces(s: string): string {
  let out = "";
  let quoted = false;
  for (const ch of s) {
    if (ch === '"') quoted = !quoted;
    if (!quoted && /\s/.test(ch)) continue;
    out += ch;
  }
  return out;
}

/** Splits at commas that are outside parentheses and double quotes. */
export function splitTop(s: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let cur = "";
  for (const ch of s) {
    if (ch === '"') quoted = !quoted;
    else if (!quoted && ch === "(") depth++;
    else if (!quoted && ch === ")") depth--;
    if (!quoted && depth === 0 && ch === ",") {
      parts.push(cur);
      cur = "";
      continue;
    }
    cur += ch;
  }
  if (depth !== 0 || quoted) throw parseError("parameter", `unbalanced parentheses or quotes in "${s}"`);
  parts.push(cur);
  return parts;
}

function ident(s: string, what: string): string {
  const v = s.startsWith('"') && s.endsWith('"') && s.length > 2 ? s.slice(1, -1) : s;
  if (!IDENT.test(v)) throw parseError(what, `unexpected "${s}" expecting a column name`);
  return v;
}

export function parseSelect(raw: string | null, depth = 0): SelectItem[] {
  const s = stripSpaces(raw ?? "*");
  if (s === "") return [{ kind: "star" }];
  const items: SelectItem[] = [];
  for (const part of splitTop(s)) {
    if (part === "") throw parseError("select parameter", "empty select item");
    if (part === "*") {
      items.push({ kind: "star" });
      continue;
    }
    const paren = part.indexOf("(");
    let head = paren >= 0 ? part.slice(0, paren) : part;
    let alias: string | undefined;
    const aliased = /^([^:()]+):(?!:)(.*)$/.exec(head);
    if (aliased) {
      alias = ident(aliased[1], "select parameter");
      head = aliased[2];
    }
    if (paren >= 0) {
      if (!part.endsWith(")")) throw parseError("select parameter", `unexpected text after ")" in "${part}"`);
      const body = part.slice(paren + 1, -1);
      if (head === "count" && body === "") {
        items.push({ kind: "count", alias });
        continue;
      }
      if (depth >= 1) throw new RestError(400, "PGRST100", "only one level of embedding is supported by devstack", `"${part}"`);
      let name = head;
      let hint: string | undefined;
      let inner = false;
      const bang = head.split("!");
      if (bang.length > 1) {
        name = bang[0];
        for (const mod of bang.slice(1)) {
          if (mod === "inner") inner = true;
          else if (mod === "left") inner = false;
          else hint = ident(mod, "select parameter");
        }
      }
      items.push({ kind: "embed", name: ident(name, "select parameter"), alias, hint, inner, items: parseSelect(body, depth + 1) });
      continue;
    }
    if (head === "count" && depth === 1) {
      items.push({ kind: "count", alias });
      continue;
    }
    const [name, cast, extra] = head.split("::");
    if (extra !== undefined) throw parseError("select parameter", `unexpected "::" in "${head}"`);
    if (cast !== undefined && !CASTS.has(cast)) throw parseError("select parameter", `unsupported cast "${cast}"`);
    items.push({ kind: "column", name: ident(name, "select parameter"), alias, cast });
  }
  return items;
}

export const OPERATORS = ["eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "in", "is", "cs", "cd", "ov"] as const;
export type Operator = (typeof OPERATORS)[number];

export interface Condition {
  kind: "cond";
  column: string;
  negate: boolean;
  op: Operator;
  /** A single value, or the list of an `in`. */
  value: string | string[];
}
export interface Logic {
  kind: "logic";
  op: "and" | "or";
  negate: boolean;
  items: Array<Condition | Logic>;
}

/** `in.(a,"b,c",d)`: items split at commas outside quotes; quotes removed; `\"` unescaped. */
export function parseList(s: string): string[] {
  if (!s.startsWith("(") || !s.endsWith(")")) throw parseError("filter", `expected a list in parentheses, got "${s}"`);
  const inner = s.slice(1, -1);
  if (inner === "") return [];
  const out: string[] = [];
  let cur = "";
  let quoted = false;
  let wasQuoted = false;
  for (let i = 0; i < inner.length; i++) {
    const ch = inner[i];
    if (quoted && ch === "\\" && i + 1 < inner.length) {
      cur += inner[++i];
      continue;
    }
    if (ch === '"' && (quoted || cur === "")) {
      quoted = !quoted;
      wasQuoted = true;
      continue;
    }
    if (ch === "," && !quoted) {
      out.push(cur);
      cur = "";
      wasQuoted = false;
      continue;
    }
    cur += ch;
  }
  if (quoted) throw parseError("filter", "unterminated quote in list");
  out.push(cur);
  void wasQuoted;
  return out;
}

function unquote(v: string): string {
  return v.length >= 2 && v.startsWith('"') && v.endsWith('"') ? v.slice(1, -1).replace(/\\(.)/g, "$1") : v;
}

/** Parses the right-hand side of a filter: `[not.]op.value`. */
export function parseOperand(column: string, raw: string): Condition {
  let rest = raw;
  let negate = false;
  if (rest.startsWith("not.")) {
    negate = true;
    rest = rest.slice(4);
  }
  const dot = rest.indexOf(".");
  const op = (dot >= 0 ? rest.slice(0, dot) : rest) as Operator;
  if (dot < 0 || !OPERATORS.includes(op)) {
    throw parseError(`filter (${column}=${raw})`, `unknown or missing operator; expecting one of ${OPERATORS.join(", ")}`);
  }
  const value = rest.slice(dot + 1);
  if (op === "in") return { kind: "cond", column, negate, op, value: parseList(value) };
  if (op === "is") {
    const v = value.toLowerCase();
    if (!["null", "true", "false", "unknown"].includes(v)) {
      throw parseError(`filter (${column}=${raw})`, `"is" takes null, true, false or unknown`);
    }
    return { kind: "cond", column, negate, op, value: v };
  }
  return { kind: "cond", column, negate, op, value: unquote(value) };
}

/** Nesting of `and`/`or` accepted in one filter; each level is parsed over again, so deeper trees are refused. */
export const MAX_LOGIC_DEPTH = 16;

/** `or=(a.eq.1,and(b.gt.2,c.is.null))` — `raw` is the parenthesised list. */
export function parseLogic(op: "and" | "or", negate: boolean, raw: string, depth = 1): Logic {
  if (!raw.startsWith("(") || !raw.endsWith(")"))
    throw parseError(`logic tree (${op}=${raw.slice(0, 200)})`, "expected a list in parentheses");
  if (depth > MAX_LOGIC_DEPTH) throw parseError("logic tree", `"and"/"or" nested deeper than ${MAX_LOGIC_DEPTH} levels`);
  const items: Array<Condition | Logic> = [];
  for (const part of splitTop(raw.slice(1, -1))) {
    const m = /^(not\.)?(and|or)(\(.*\))$/.exec(part);
    if (m) {
      items.push(parseLogic(m[2] as "and" | "or", !!m[1], m[3], depth + 1));
      continue;
    }
    const dot = part.indexOf(".");
    if (dot <= 0) throw parseError(`logic tree (${op}=${raw})`, `unexpected "${part}"`);
    items.push(parseOperand(ident(part.slice(0, dot), "logic tree"), part.slice(dot + 1)));
  }
  if (items.length === 0) throw parseError(`logic tree (${op}=${raw})`, "empty logic tree");
  return { kind: "logic", op, negate, items };
}

export interface OrderTerm {
  column: string;
  desc: boolean;
  nulls?: "first" | "last";
}

export function parseOrder(raw: string): OrderTerm[] {
  return splitTop(stripSpaces(raw)).map((term) => {
    const parts = term.split(".");
    const column = ident(parts[0], "order parameter");
    let desc = false;
    let nulls: OrderTerm["nulls"];
    for (const mod of parts.slice(1)) {
      if (mod === "asc") desc = false;
      else if (mod === "desc") desc = true;
      else if (mod === "nullsfirst") nulls = "first";
      else if (mod === "nullslast") nulls = "last";
      else throw parseError("order parameter", `unexpected "${mod}" expecting asc, desc, nullsfirst or nullslast`);
    }
    return { column, desc, nulls };
  });
}

export function parseCount(raw: string | null, what: string): number | undefined {
  if (raw === null) return undefined;
  if (!/^\d{1,9}$/.test(raw)) throw parseError(`${what} parameter`, `"${raw}" is not a non-negative whole number`);
  return Number(raw);
}

export function parseColumnsParam(raw: string): string[] {
  return splitTop(stripSpaces(raw)).map((c) => ident(c, "columns parameter"));
}

export interface Prefer {
  return: "minimal" | "representation" | "headers-only";
  count?: "exact" | "planned" | "estimated";
  resolution?: "merge-duplicates" | "ignore-duplicates";
  missing: "null" | "default";
}

export function parsePrefer(header: string | string[] | undefined): Prefer {
  const p: Prefer = { return: "minimal", missing: "null" };
  const all = (Array.isArray(header) ? header.join(",") : header || "").split(",");
  for (const item of all) {
    const [k, v] = item.trim().split("=");
    if (k === "return" && (v === "minimal" || v === "representation" || v === "headers-only")) p.return = v;
    else if (k === "count" && (v === "exact" || v === "planned" || v === "estimated")) p.count = v;
    else if (k === "resolution" && (v === "merge-duplicates" || v === "ignore-duplicates")) p.resolution = v;
    else if (k === "missing" && (v === "null" || v === "default")) p.missing = v;
  }
  return p;
}
