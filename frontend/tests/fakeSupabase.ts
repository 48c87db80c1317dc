// A stand-in for the parts of the Supabase client the workspace uses, over in-memory
// tables with a fixed set of columns, so older table layouts can be reproduced. Tests only.

import type { SupabaseClient } from "@supabase/supabase-js";

type Row = Record<string, unknown>;

export interface FakeTable {
  columns: string[];
  rows: Row[];
}

export interface FakeOptions {
  userId?: string | null;
  /** Makes the next n reads of a table fail. */
  failReads?: Record<string, number>;
  user?: { id: string; email?: string; user_metadata?: Row } | null;
  /** An error for getUser to answer with (and no user), as the client reports a failed lookup; none, it answers the user. */
  userError?: () => unknown;
}

let nextId = 1;

export function fakeSupabase(tables: Record<string, FakeTable>, options: FakeOptions = {}) {
  const calls: Array<{ table: string; op: string; payload?: unknown }> = [];
  const missing = (table: string, row: Row) => Object.keys(row).find((k) => !tables[table].columns.includes(k));
  const columnError = (table: string, col: string) => ({
    message: `Could not find the '${col}' column of '${table}' in the schema cache`,
    code: "PGRST204",
  });

  function query(table: string, op: "select" | "insert" | "update" | "delete", payload?: Row) {
    const filters: Array<(r: Row) => boolean> = [];
    let single: "single" | "maybe" | null = null;
    let returning = op === "select";
    const run = () => {
      calls.push({ table, op, payload });
      const t = tables[table];
      if (op === "select" && (options.failReads?.[table] ?? 0) > 0) {
        options.failReads![table]--;
        return { data: null, error: { message: `read of ${table} failed` } };
      }
      if (payload && (op === "insert" || op === "update")) {
        const col = missing(table, payload);
        if (col) return { data: null, error: columnError(table, col) };
      }
      let hit = t.rows.filter((r) => filters.every((f) => f(r)));
      if (op === "insert") {
        const row = { id: `row${nextId++}`, created_at: new Date(Date.now() + nextId).toISOString(), ...payload };
        t.rows.push(row);
        hit = [row];
      } else if (op === "update") {
        hit.forEach((r) => Object.assign(r, payload));
      } else if (op === "delete") {
        t.rows = t.rows.filter((r) => !hit.includes(r));
      }
      const data = returning ? hit.map((r) => ({ ...r })) : null;
      if (single === "single") {
        return data && data.length === 1
          ? { data: data[0], error: null }
          : { data: null, error: { message: "Cannot coerce the result to a single JSON object", code: "PGRST116" } };
      }
      if (single === "maybe") return { data: data?.[0] ?? null, error: null };
      return { data, error: null };
    };
    const builder = {
      select: () => ((returning = true), builder),
      eq: (k: string, v: unknown) => (filters.push((r) => r[k] === v), builder),
      order: () => builder,
      single: () => ((single = "single"), builder),
      maybeSingle: () => ((single = "maybe"), builder),
      then: (resolve: (v: unknown) => unknown, reject?: (e: unknown) => unknown) => Promise.resolve().then(run).then(resolve, reject),
    };
    return builder;
  }

  const userId = options.userId === undefined ? "u1" : options.userId;
  const client = {
    from: (table: string) => ({
      select: () => query(table, "select"),
      insert: (row: Row) => query(table, "insert", row),
      update: (row: Row) => query(table, "update", row),
      delete: () => query(table, "delete"),
    }),
    auth: {
      getSession: async () => ({ data: { session: userId ? { user: { id: userId } } : null } }),
      getUser: async () => {
        const error = options.userError?.();
        if (error) return { data: { user: null }, error };
        const user =
          options.user === undefined ? (userId ? { id: userId, email: "ada@example.com", user_metadata: {} } : null) : options.user;
        return { data: { user }, error: null };
      },
    },
    channel: () => {
      throw new Error("no realtime in the fake");
    },
    removeChannel: async () => "ok",
  };
  return { client: client as unknown as SupabaseClient, calls, tables };
}
