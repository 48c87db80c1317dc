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

/**
 * How many transactions one caller may hold at once: the pool has 20 connections, so one user's
 * burst of slow requests waits for its own turn instead of holding every connection.
 */
const PER_CALLER = 4;

/** A counting semaphore per key (callers wait in arrival order). */
class KeyedLimit {
  private readonly slots = new Map<string, { active: number; waiting: Array<() => void> }>();
  constructor(private readonly max: number) {}

  async run<T>(key: string, fn: () => Promise<T>): Promise<T> {
    let s = this.slots.get(key);
    if (!s) this.slots.set(key, (s = { active: 0, waiting: [] }));
    if (s.active >= this.max) await new Promise<void>((resume) => s.waiting.push(resume));
    else s.active++;
    try {
      return await fn();
    } finally {
      const next = s.waiting.shift();
      if (next)
        next(); // the slot passes on
      else if (--s.active === 0) this.slots.delete(key);
    }
  }
}

export class Database {
  readonly pool: pg.Pool;
  private readonly perCaller = new KeyedLimit(PER_CALLER);
  constructor(readonly info: ClusterInfo) {
    this.pool = new pg.Pool({ ...info, max: 20, idleTimeoutMillis: 30000 });
    this.pool.on("error", () => undefined);
  }

  /**
   * Runs `fn` in a transaction as the given role with the given JWT claims (so RLS applies), with
   * a statement timeout, and at most PER_CALLER at once for one user.
   */
  async asUser<T>(claims: Claims, fn: (c: pg.PoolClient) => Promise<T>, timeoutMs = 8000): Promise<T> {
    const role: Role = claims.role === "service_role" ? "service_role" : claims.role === "authenticated" ? "authenticated" : "anon";
    const caller = role === "authenticated" && claims.sub ? `user:${claims.sub}` : role;
    return this.perCaller.run(caller, () =>
      this.transaction(async (c) => {
        // The role comes from a fixed list; the claims and the timeout are bound values.
        await c.query(`set local role ${role}`);
        await c.query(
          `select set_config('request.jwt.claims', $1, true), set_config('statement_timeout', $2, true), set_config('search_path', 'public', true)`,
          [JSON.stringify(claims), String(timeoutMs)],
        );
        return fn(c);
      }),
    );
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
