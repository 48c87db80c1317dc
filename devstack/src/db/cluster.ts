/**
 * A private PostgreSQL 15 cluster (Debian's binaries) created in devstack's data directory and run
 * as a child process on loopback. When devstack runs as root, the server runs as the unprivileged
 * `postgres` user (PostgreSQL refuses to run as root).
 */
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import pg from "pg";

export interface ClusterInfo {
  host: string;
  port: number;
  user: string;
  password: string;
  database: string;
  clusterDir: string;
}

export interface ClusterOptions {
  /** devstack's data directory; the cluster lives in <dataDir>/pg when the server user can reach it. */
  dataDir: string;
  /** Throw-away cluster: no fsync, fastest settings. */
  ephemeral: boolean;
  log?: (line: string) => void;
}

const PG_BIN = process.env.MOVRA_PG_BIN || "/usr/lib/postgresql/15/bin";

interface RunAs {
  uid: number;
  gid: number;
}

function lookupUser(name: string): RunAs | undefined {
  try {
    for (const line of fs.readFileSync("/etc/passwd", "utf8").split("\n")) {
      const f = line.split(":");
      if (f[0] === name) return { uid: Number(f[2]), gid: Number(f[3]) };
    }
  } catch {
    /* no passwd file */
  }
  return undefined;
}

function canReach(dir: string, who: RunAs | undefined): boolean {
  if (!who) return true;
  const r = spawnSync("test", ["-x", dir, "-a", "-w", dir], { uid: who.uid, gid: who.gid });
  return r.status === 0;
}

export async function freePort(host = "127.0.0.1"): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, host, () => {
      const addr = srv.address();
      const port = typeof addr === "object" && addr ? addr.port : 0;
      srv.close(() => resolve(port));
    });
  });
}

function chownTree(p: string, who: RunAs | undefined) {
  if (!who) return;
  fs.chownSync(p, who.uid, who.gid);
}

export class PgCluster {
  info!: ClusterInfo;
  private child?: ChildProcess;
  private exited?: Promise<void>;
  private readonly runAs: RunAs | undefined;

  constructor(private readonly opts: ClusterOptions) {
    this.runAs = process.getuid && process.getuid() === 0 ? lookupUser("postgres") : undefined;
    if (process.getuid && process.getuid() === 0 && !this.runAs) {
      throw new Error("running as root, but there is no `postgres` user to run PostgreSQL as (apt-get install postgresql)");
    }
  }

  /** Where the cluster lives: inside the data directory, or (root, unreachable path) a private fallback. */
  private resolveClusterDir(): string {
    const wanted = path.join(this.opts.dataDir, "pg");
    fs.mkdirSync(this.opts.dataDir, { recursive: true });
    if (this.opts.ephemeral) {
      // A temporary data directory belongs entirely to devstack: hand it to the server user.
      chownTree(this.opts.dataDir, this.runAs);
    }
    fs.mkdirSync(wanted, { recursive: true, mode: 0o700 });
    chownTree(wanted, this.runAs);
    if (canReach(wanted, this.runAs)) return wanted;
    // e.g. /root/.local/share is not traversable by `postgres`: keep the cluster in a private folder
    // named after the data directory, and leave a pointer in the data directory.
    const hash = crypto.createHash("sha256").update(path.resolve(this.opts.dataDir)).digest("hex").slice(0, 16);
    const base = "/var/tmp/movra-devstack-pg";
    fs.mkdirSync(base, { recursive: true, mode: 0o755 });
    const alt = path.join(base, hash);
    fs.mkdirSync(alt, { recursive: true, mode: 0o700 });
    chownTree(alt, this.runAs);
    fs.writeFileSync(path.join(wanted, "CLUSTER_LOCATION"), alt + "\n");
    return alt;
  }

  private run(cmd: string, args: string[]) {
    const r = spawnSync(path.join(PG_BIN, cmd), args, {
      uid: this.runAs?.uid,
      gid: this.runAs?.gid,
      encoding: "utf8",
      env: { ...process.env, LC_ALL: "C.UTF-8", LANG: "C.UTF-8" },
    });
    if (r.status !== 0) {
      throw new Error(`${cmd} failed (${r.status ?? r.signal}): ${r.stderr || r.stdout || r.error?.message}`);
    }
    return r.stdout;
  }

  async start(): Promise<ClusterInfo> {
    const clusterDir = this.resolveClusterDir();
    const pgdata = path.join(clusterDir, "data");
    const sockDir = path.join(clusterDir, "run");
    const pwFile = path.join(clusterDir, "password");
    fs.mkdirSync(sockDir, { recursive: true, mode: 0o700 });
    chownTree(sockDir, this.runAs);
    if (!fs.existsSync(pwFile)) {
      fs.writeFileSync(pwFile, crypto.randomBytes(18).toString("base64url") + "\n", { mode: 0o600 });
      chownTree(pwFile, this.runAs);
    }
    const password = fs.readFileSync(pwFile, "utf8").trim();
    if (!fs.existsSync(path.join(pgdata, "PG_VERSION"))) {
      fs.rmSync(pgdata, { recursive: true, force: true });
      this.run("initdb", [
        "-D", pgdata, "-U", "postgres", "-E", "UTF8", "--no-locale", "--no-sync",
        "--auth-local=trust", "--auth-host=scram-sha-256", `--pwfile=${pwFile}`,
      ]);
    }
    await this.stopStale(pgdata);
    const port = await freePort();
    const args = [
      "-D", pgdata, "-p", String(port), "-k", sockDir,
      "-c", "listen_addresses=127.0.0.1",
      "-c", "max_connections=60",
      "-c", "shared_buffers=32MB",
      "-c", "logging_collector=off",
      "-c", "log_min_messages=warning",
      "-c", "log_min_error_statement=panic",
      "-c", "statement_timeout=0",
    ];
    if (this.opts.ephemeral) args.push("-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off");
    const logFile = fs.openSync(path.join(clusterDir, "postgres.log"), "a");
    const child = spawn(path.join(PG_BIN, "postgres"), args, {
      uid: this.runAs?.uid,
      gid: this.runAs?.gid,
      stdio: ["ignore", logFile, logFile],
      env: { ...process.env, LC_ALL: "C.UTF-8", LANG: "C.UTF-8" },
    });
    fs.closeSync(logFile);
    this.child = child;
    this.exited = new Promise((resolve) => child.once("exit", () => resolve()));
    let earlyExit = false;
    child.once("exit", () => (earlyExit = true));
    this.info = { host: "127.0.0.1", port, user: "postgres", password, database: "postgres", clusterDir };
    const deadline = Date.now() + 15000;
    for (;;) {
      if (earlyExit) {
        const tail = fs.readFileSync(path.join(clusterDir, "postgres.log"), "utf8").split("\n").slice(-8).join("\n");
        throw new Error(`postgres exited during start-up:\n${tail}`);
      }
      const c = new pg.Client({ ...this.info });
      try {
        await c.connect();
        await c.end();
        break;
      } catch {
        await c.end().catch(() => undefined);
        if (Date.now() > deadline) throw new Error("postgres did not accept connections within 15 s");
        await new Promise((r) => setTimeout(r, 25));
      }
    }
    return this.info;
  }

  /** A server left behind by a devstack that was killed still holds the data directory: stop it. */
  private async stopStale(pgdata: string) {
    const pidFile = path.join(pgdata, "postmaster.pid");
    if (!fs.existsSync(pidFile)) return;
    const pid = Number(fs.readFileSync(pidFile, "utf8").split("\n")[0]);
    if (!(pid > 0)) return;
    let alive = true;
    try {
      process.kill(pid, 0);
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
      alive = cmd.includes("postgres") && cmd.includes(pgdata);
    } catch {
      alive = false;
    }
    if (!alive) return;
    process.kill(pid, "SIGINT");
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline) {
      try {
        process.kill(pid, 0);
      } catch {
        return;
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  async stop(): Promise<void> {
    const child = this.child;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    child.kill("SIGINT"); // fast shutdown: roll back open transactions, checkpoint, exit
    const timer = setTimeout(() => child.kill("SIGQUIT"), 10000);
    await this.exited;
    clearTimeout(timer);
  }
}

export function makeTempDataDir(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "movra-devstack-"));
  fs.chmodSync(dir, 0o755);
  return dir;
}
