import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { parkingPlace } from "../src/db/cluster.js";
import { startDevstack } from "../src/server.js";

// Only root runs PostgreSQL as another user (`postgres`), who cannot enter a private folder.
const asRoot = process.getuid?.() === 0;

describe("a data directory the database user cannot reach", { skip: !asRoot && "needs root" }, () => {
  test("the cluster goes back into the data directory at stop, keeps its data, and goes with the folder", async () => {
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "movra-cluster-")); // 0700, owned by root
    const parked = parkingPlace(dataDir);
    try {
      const first = await startDevstack({ port: 0, dataDir, quiet: true });
      try {
        assert.ok(fs.existsSync(parked), "the cluster runs from its parking place");
        await first.app.db.pool.query(`insert into auth.users (email, encrypted_password) values ('kept@example.com', 'x')`);
      } finally {
        await first.stop();
      }
      assert.equal(fs.existsSync(parked), false, "nothing is left under /var/tmp");
      assert.ok(fs.existsSync(path.join(dataDir, "pg", "data", "PG_VERSION")));

      const second = await startDevstack({ port: 0, dataDir, quiet: true });
      try {
        const r = await second.app.db.pool.query(`select count(*)::int as n from auth.users where email = 'kept@example.com'`);
        assert.equal(r.rows[0].n, 1, "the data survived the round trip");
      } finally {
        await second.stop();
      }
      assert.equal(fs.existsSync(parked), false);
    } finally {
      fs.rmSync(dataDir, { recursive: true, force: true });
      fs.rmSync(parked, { recursive: true, force: true });
    }
  });
});
