import pg from "pg";
import type { ClusterInfo } from "./cluster.js";

// Keep int8 (counts, bigint) as JS numbers for server-side logic; JSON answers are built by
// PostgreSQL itself (json_agg), so client-visible values keep PostgreSQL's own JSON form.
pg.types.setTypeParser(20, (v) => Number(v));

export type Role = "anon" | "authenticated" | "service_role";

export interface Claims {
  role: Role;
  sub?: string;
  email?: string;
  [k: string]: unknown;
}

export class Database {
  readonly pool: pg.Pool;
  constructor(readonly info: ClusterInfo) {
    this.pool = new pg.Pool({ ...info, max: 20, idleTimeoutMillis: 30000 });
    this.pool.on("error", () => undefined);
  }

  /** Runs `fn` in a transaction as the given role with the given JWT claims (so RLS applies). */
  async asUser<T>(claims: Claims, fn: (c: pg.PoolClient) => Promise<T>, timeoutMs = 8000): Promise<T> {
    const role: Role = claims.role === "service_role" ? "service_role" : claims.role === "authenticated" ? "authenticated" : "anon";
    return this.transaction(async (c) => {
      // The role comes from a fixed list; the claims and the timeout are bound values.
      await c.query(`set local role ${role}`);
      await c.query(
        `select set_config('request.jwt.claims', $1, true), set_config('statement_timeout', $2, true), set_config('search_path', 'public', true)`,
        [JSON.stringify(claims), String(timeoutMs)],
      );
      return fn(c);
    });
  }

  /** Runs `fn` in a transaction as the database owner (auth bookkeeping, admin work). */
  async admin<T>(fn: (c: pg.PoolClient) => Promise<T>): Promise<T> {
    return this.transaction(fn);
  }

  private async transaction<T>(fn: (c: pg.PoolClient) => Promise<T>): Promise<T> {
    const c = await this.pool.connect();
    try {
      await c.query("begin");
      const out = await fn(c);
      await c.query("commit");
      return out;
    } catch (e) {
      await c.query("rollback").catch(() => undefined);
      throw e;
    } finally {
      c.release();
    }
  }

  async close() {
    await this.pool.end();
  }
}
