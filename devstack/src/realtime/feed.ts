/**
 * Row changes from PostgreSQL: table triggers store each change in realtime.changes and NOTIFY its
 * id; this feed LISTENs, takes each change out (in commit order) and hands it to the subscribers.
 */
import pg from "pg";
import type { ClusterInfo } from "../db/cluster.js";

export interface Change {
  id: number;
  schema: string;
  table: string;
  type: "INSERT" | "UPDATE" | "DELETE";
  owner: string | null;
  record: Record<string, unknown> | null;
  old_record: Record<string, unknown> | null;
  commit_timestamp: string;
}

export class ChangeFeed {
  private client?: pg.Client;
  private queue: Promise<void> = Promise.resolve();
  private listeners = new Set<(c: Change) => void>();
  private closed = false;

  constructor(
    private readonly info: ClusterInfo,
    private readonly log: (m: string) => void,
  ) {}

  onChange(fn: (c: Change) => void) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  async start() {
    const client = new pg.Client({ ...this.info });
    await client.connect();
    client.on("error", (e) => {
      if (!this.closed) this.log(`realtime feed connection error: ${e.message}`);
    });
    client.on("notification", (n) => {
      if (n.channel !== "devstack_changes" || !n.payload) return;
      const id = Number(n.payload);
      this.queue = this.queue.then(() => this.take(id)).catch((e) => this.log(`realtime feed: ${(e as Error).message}`));
    });
    await client.query("listen devstack_changes");
    // Changes left from an earlier run are of no use to anyone now.
    await client.query("delete from realtime.changes");
    this.client = client;
  }

  private async take(id: number) {
    if (!this.client || this.closed) return;
    const r = await this.client.query(
      `delete from realtime.changes where id = $1 returning id, schema_name, table_name, type, owner, record, old_record, commit_timestamp`,
      [id],
    );
    const row = r.rows[0];
    if (!row) return;
    const change: Change = {
      id: row.id,
      schema: row.schema_name,
      table: row.table_name,
      type: row.type,
      owner: row.owner,
      record: row.record,
      old_record: row.old_record,
      commit_timestamp: new Date(row.commit_timestamp).toISOString(),
    };
    for (const fn of this.listeners) {
      try {
        fn(change);
      } catch (e) {
        this.log(`realtime dispatch failed: ${(e as Error).message}`);
      }
    }
  }

  /** Resolves once every change announced so far has been dispatched. */
  async drain() {
    await this.queue;
  }

  async stop() {
    this.closed = true;
    await this.queue.catch(() => undefined);
    await this.client?.end().catch(() => undefined);
  }
}
