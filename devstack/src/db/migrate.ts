import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import type pg from "pg";
import { DEVSTACK_DIR } from "../config.js";

export const MIGRATIONS_DIR = path.join(DEVSTACK_DIR, "db", "migrations");

/** Applies db/migrations/NNN_*.sql in name order, each once, each in its own transaction. */
export async function migrate(client: pg.ClientBase, dir = MIGRATIONS_DIR): Promise<string[]> {
  await client.query(`create schema if not exists devstack_meta`);
  await client.query(
    `create table if not exists devstack_meta.schema_migrations (version text primary key, applied_at timestamptz not null default now())`,
  );
  const done = new Set((await client.query(`select version from devstack_meta.schema_migrations`)).rows.map((r) => r.version));
  const files = fs
    .readdirSync(dir)
    .filter((f) => /^\d+_.*\.sql$/.test(f))
    .sort();
  const applied: string[] = [];
  for (const file of files) {
    const version = file.replace(/\.sql$/, "");
    if (done.has(version)) continue;
    const sql = fs.readFileSync(path.join(dir, file), "utf8");
    await client.query("begin");
    try {
      await client.query(sql);
      await client.query(`insert into devstack_meta.schema_migrations (version) values ($1)`, [version]);
      await client.query("commit");
    } catch (e) {
      await client.query("rollback");
      throw new Error(`migration ${file} failed: ${(e as Error).message}`, { cause: e });
    }
    applied.push(version);
  }
  return applied;
}

/** Identity of the migrations (names and contents): a template cluster is valid for one value. */
export function migrationsKey(dir = MIGRATIONS_DIR): string {
  const h = crypto.createHash("sha256");
  for (const f of fs
    .readdirSync(dir)
    .filter((f) => f.endsWith(".sql"))
    .sort())
    h.update(f)
      .update("\0")
      .update(fs.readFileSync(path.join(dir, f)));
  return h.digest("hex");
}

/** Applies the migrations on a fresh connection (used to prepare the template cluster). */
export async function migrateCluster(info: import("./cluster.js").ClusterInfo) {
  const { default: pg } = await import("pg");
  const c = new pg.Client({ ...info });
  await c.connect();
  try {
    await migrate(c);
  } finally {
    await c.end();
  }
}
