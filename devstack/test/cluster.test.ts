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

describe("the template clusters' folder", () => {
  // Another user's folder needs root to make; a folder others may write to does not.
  const cases: Array<[string, (dir: string) => void, boolean]> = [
    [
      "owned by another user",
      (dir) => {
        fs.chmodSync(dir, 0o755);
        fs.chownSync(dir, 65534, 65534);
      },
      asRoot,
    ],
    ["writable by everyone", (dir) => fs.chmodSync(dir, 0o777), true],
  ];
  for (const [name, plant, runs] of cases) {
    test(`${name} is not used, and devstack still starts`, { skip: !runs && "needs root" }, async () => {
      const planted = fs.mkdtempSync(path.join(os.tmpdir(), "movra-planted-templates-"));
      plant(planted);
      const before = process.env.MOVRA_DEVSTACK_PG_TEMPLATE_DIR;
      process.env.MOVRA_DEVSTACK_PG_TEMPLATE_DIR = planted;
      try {
        const ds = await startDevstack({ port: 0, quiet: true });
        try {
          const r = await ds.app.db.pool.query(`select count(*)::int as n from auth.users`);
          assert.equal(r.rows[0].n, 0);
        } finally {
          await ds.stop();
        }
        assert.deepEqual(fs.readdirSync(planted), [], "nothing was made in, or taken from, the planted folder");
      } finally {
        if (before === undefined) delete process.env.MOVRA_DEVSTACK_PG_TEMPLATE_DIR;
        else process.env.MOVRA_DEVSTACK_PG_TEMPLATE_DIR = before;
        fs.rmSync(planted, { recursive: true, force: true });
      }
    });
  }

  test("by default lies in this user's own cache, outside the shared temporary folder", async () => {
    const ds = await startDevstack({ port: 0, quiet: true });
    await ds.stop();
    const own = path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), ".cache"), "movra", "devstack-pg-templates");
    const st = fs.statSync(own);
    assert.equal(st.uid, process.getuid?.());
    assert.equal(st.mode & 0o077, 0);
    assert.ok(fs.readdirSync(own).length > 0, "the template was kept there");
  });
});
