import type pg from "pg";

export interface Column {
  name: string;
  /** PostgreSQL type name as the realtime `columns` list reports it (int4, text, _text, jsonb...). */
  type: string;
  notNull: boolean;
  hasDefault: boolean;
}

export interface ForeignKey {
  name: string;
  table: string;
  columns: string[];
  refTable: string;
  refColumns: string[];
}

export interface UniqueKey {
  name: string;
  columns: string[];
}

export interface Table {
  name: string;
  columns: Map<string, Column>;
  primaryKey: string[];
  /** The primary key and the unique constraints. */
  uniqueKeys: UniqueKey[];
}

/**
 * The schema cache: every table of `public` with its columns, primary key and foreign keys,
 * read from the system catalog. Identifiers in requests are accepted only when they are here.
 */
export class Catalog {
  tables = new Map<string, Table>();
  foreignKeys: ForeignKey[] = [];

  async load(c: pg.ClientBase) {
    const cols = await c.query(`
      select c.relname as table, a.attname as name, t.typname as type, a.attnotnull as not_null, a.atthasdef as has_default
      from pg_class c join pg_namespace n on n.oid = c.relnamespace
      join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
      join pg_type t on t.oid = a.atttypid
      where n.nspname = 'public' and c.relkind in ('r', 'p', 'v')
      order by c.relname, a.attnum`);
    const tables = new Map<string, Table>();
    for (const r of cols.rows) {
      let t = tables.get(r.table);
      if (!t) tables.set(r.table, (t = { name: r.table, columns: new Map(), primaryKey: [], uniqueKeys: [] }));
      t.columns.set(r.name, { name: r.name, type: r.type, notNull: r.not_null, hasDefault: r.has_default });
    }
    const keys = await c.query(`
      select con.conname as name, con.contype as kind, c.relname as table, rc.relname as ref_table,
        array(select a.attname::text from unnest(con.conkey) with ordinality k(n, i) join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.n order by k.i) as columns,
        array(select a.attname::text from unnest(con.confkey) with ordinality k(n, i) join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.n order by k.i) as ref_columns
      from pg_constraint con join pg_class c on c.oid = con.conrelid join pg_namespace n on n.oid = c.relnamespace
      left join pg_class rc on rc.oid = con.confrelid
      where n.nspname = 'public' and con.contype in ('p', 'u', 'f')`);
    const fks: ForeignKey[] = [];
    for (const r of keys.rows) {
      if (r.kind === "p" || r.kind === "u") {
        const t = tables.get(r.table);
        if (r.kind === "p" && t) t.primaryKey = r.columns;
        t?.uniqueKeys.push({ name: r.name, columns: r.columns });
      } else if (tables.has(r.table) && tables.has(r.ref_table)) {
        fks.push({ name: r.name, table: r.table, columns: r.columns, refTable: r.ref_table, refColumns: r.ref_columns });
      }
    }
    this.tables = tables;
    this.foreignKeys = fks;
  }

  table(name: string): Table | undefined {
    return this.tables.get(name);
  }
}
