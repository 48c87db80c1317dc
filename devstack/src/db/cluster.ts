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
  /**
   * A new cluster is copied from a template cluster (initdb + `prepareTemplate`, made once per
   * PostgreSQL build and `templateKey`) instead of running initdb each time: a fresh database in
   * a fraction of the time. Set MOVRA_DEVSTACK_PG_TEMPLATE=0 to always run initdb.
   */
  templateKey?: string;
  prepareTemplate?: (info: ClusterInfo) => Promise<void>;
}

const TEMPLATE_FORMAT = "1";

const PG_BIN = process.env.MOVRA_PG_BIN || "/usr/lib/postgresql/15/bin";
const SETPRIV = ["/usr/bin/setpriv", "/bin/setpriv"].find((p) => fs.existsSync(p));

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

/** Where clusters that the server user cannot reach in their data directory run. */
const PARKING = "/var/tmp/movra-devstack-pg";
/** In a parked cluster: the data directory it belongs to. */
const DATA_DIR_FILE = "DATA_DIR";

/** The parking place of the cluster of a data directory. */
export function parkingPlace(dataDir: string): string {
  return path.join(PARKING, crypto.createHash("sha256").update(path.resolve(dataDir)).digest("hex").slice(0, 16));
}

/** Renames, or copies and removes across file systems (keeping owners and modes). */
function move(from: string, to: string) {
  try {
    fs.renameSync(from, to);
  } catch (e) {
    if ((e as NodeJS.ErrnoException).code !== "EXDEV") throw e;
    const r = spawnSync("cp", ["-a", from, to]);
    if (r.status !== 0) throw new Error(`moving ${from} to ${to} failed: ${r.stderr}`, { cause: e });
    fs.rmSync(from, { recursive: true, force: true });
  }
}

function serverRunning(pgdata: string): boolean {
  try {
    const pid = Number(fs.readFileSync(path.join(pgdata, "postmaster.pid"), "utf8").split("\n")[0]);
    if (!(pid > 0)) return false;
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Parked clusters left by a devstack that was killed and whose data directory is gone since. */
function removeOrphans() {
  for (const name of fs.readdirSync(PARKING)) {
    const dir = path.join(PARKING, name);
    try {
      const owner = fs.readFileSync(path.join(dir, DATA_DIR_FILE), "utf8").trim();
      if (!fs.existsSync(owner) && !serverRunning(path.join(dir, "data"))) fs.rmSync(dir, { recursive: true, force: true });
    } catch {
      /* not a parked cluster of this kind, or gone already */
    }
  }
}

function chownTree(p: string, who: RunAs | undefined) {
  if (!who) return;
  fs.chownSync(p, who.uid, who.gid);
}

export class PgCluster {
  info!: ClusterInfo;
  private child?: ChildProcess;
  private readonly runAs: RunAs | undefined;
  private parked?: { home: string; alt: string };

  constructor(private readonly opts: ClusterOptions) {
    this.runAs = process.getuid && process.getuid() === 0 ? lookupUser("postgres") : undefined;
    if (process.getuid && process.getuid() === 0 && !this.runAs) {
      throw new Error("running as root, but there is no `postgres` user to run PostgreSQL as (apt-get install postgresql)");
    }
  }

  /**
   * Where the cluster runs: `<dataDir>/pg`, or, when the server user cannot reach that (root's
   * home, a `mktemp -d` folder), a private parking place under /var/tmp. A parked cluster goes back
   * into `<dataDir>/pg` when devstack stops, so it lives and is removed with its data directory.
   */
  private resolveClusterDir(): string {
    const home = path.join(this.opts.dataDir, "pg");
    fs.mkdirSync(this.opts.dataDir, { recursive: true });
    if (this.opts.ephemeral) {
      // A temporary data directory belongs entirely to devstack: hand it to the server user.
      chownTree(this.opts.dataDir, this.runAs);
    }
    fs.mkdirSync(home, { recursive: true, mode: 0o700 });
    chownTree(home, this.runAs);
    if (canReach(home, this.runAs)) return home;
    fs.mkdirSync(PARKING, { recursive: true, mode: 0o755 });
    removeOrphans();
    const alt = parkingPlace(this.opts.dataDir);
    // A cluster still parked (devstack was killed) is the current one; otherwise park the one at home.
    if (!fs.existsSync(path.join(alt, "data", "PG_VERSION"))) {
      fs.rmSync(alt, { recursive: true, force: true });
      if (fs.existsSync(path.join(home, "data", "PG_VERSION"))) {
        move(home, alt);
        fs.mkdirSync(home, { mode: 0o700 });
      } else {
        fs.mkdirSync(alt, { mode: 0o700 });
        chownTree(alt, this.runAs);
      }
    }
    fs.writeFileSync(path.join(alt, DATA_DIR_FILE), path.resolve(this.opts.dataDir) + "\n");
    fs.writeFileSync(path.join(home, "CLUSTER_LOCATION"), alt + "\n");
    this.parked = { home, alt };
    return alt;
  }

  /** Puts a parked cluster (its server stopped) back into the data directory. */
  private unpark() {
    if (!this.parked) return;
    const { home, alt } = this.parked;
    this.parked = undefined;
    fs.rmSync(path.join(alt, DATA_DIR_FILE), { force: true });
    fs.rmSync(home, { recursive: true, force: true }); // only the CLUSTER_LOCATION pointer
    move(alt, home);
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

  private initdb(pgdata: string, pwFile: string) {
    fs.rmSync(pgdata, { recursive: true, force: true });
    this.run("initdb", [
      "-D",
      pgdata,
      "-U",
      "postgres",
      "-E",
      "UTF8",
      "--no-locale",
      "--no-sync",
      "--no-instructions",
      "--auth-local=trust",
      "--auth-host=scram-sha-256",
      `--pwfile=${pwFile}`,
    ]);
  }

  private writePassword(pwFile: string) {
    fs.writeFileSync(pwFile, crypto.randomBytes(18).toString("base64url") + "\n", { mode: 0o600 });
    chownTree(pwFile, this.runAs);
  }

  /**
   * The template clusters of this user: a private folder of their own (never the shared temporary
   * folder, where another user could plant one), refused unless it is a real folder owned by this
   * user and writable by nobody else. The server user never needs to reach it: templates are made
   * where the cluster runs and copied by this process.
   */
  private templateRoot(): string {
    const root =
      process.env.MOVRA_DEVSTACK_PG_TEMPLATE_DIR ||
      path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), ".cache"), "movra", "devstack-pg-templates");
    fs.mkdirSync(root, { recursive: true, mode: 0o700 });
    const st = fs.lstatSync(root);
    const uid = process.getuid?.();
    if (!st.isDirectory() || (uid !== undefined && st.uid !== uid) || (st.mode & 0o022) !== 0) {
      throw new Error(`${root} is not a private folder of this user (owner ${st.uid}, mode ${(st.mode & 0o777).toString(8)})`);
    }
    return root;
  }

  /** The template cluster for this PostgreSQL build and schema, made in `workDir` (where the server user may run it) when missing. */
  private async ensureTemplate(workDir: string): Promise<string | undefined> {
    if (!this.opts.templateKey || !this.opts.prepareTemplate || process.env.MOVRA_DEVSTACK_PG_TEMPLATE === "0") return undefined;
    const pgVersion = this.run("postgres", ["--version"]).trim();
    const key = crypto
      .createHash("sha256")
      .update(`${TEMPLATE_FORMAT}\n${PG_BIN}\n${pgVersion}\n${this.opts.templateKey}`)
      .digest("hex")
      .slice(0, 20);
    const root = this.templateRoot();
    const dir = path.join(root, key);
    if (fs.existsSync(path.join(dir, "READY"))) return dir;
    const tmp = path.join(workDir, `template-${process.pid}-${Date.now()}`);
    fs.mkdirSync(tmp, { mode: 0o700 });
    chownTree(tmp, this.runAs);
    try {
      const pwFile = path.join(tmp, "password");
      this.writePassword(pwFile);
      this.initdb(path.join(tmp, "data"), pwFile);
      const child = await this.launch(tmp, true);
      try {
        await this.opts.prepareTemplate(this.info);
      } finally {
        await this.stopChild(child);
      }
      fs.writeFileSync(path.join(tmp, "READY"), `${pgVersion}\n`);
      const staged = `${dir}.tmp-${process.pid}-${Date.now()}`;
      move(tmp, staged);
      try {
        fs.renameSync(staged, dir);
      } catch {
        // Another devstack made it first.
        fs.rmSync(staged, { recursive: true, force: true });
      }
      // Templates of older schemas are of no further use (left alone while possibly being made).
      for (const name of fs.readdirSync(root)) {
        const other = path.join(root, name);
        if (other === dir) continue;
        try {
          if (Date.now() - fs.statSync(other).mtimeMs > 3600_000) fs.rmSync(other, { recursive: true, force: true });
        } catch {
          /* gone already */
        }
      }
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
    return fs.existsSync(path.join(dir, "READY")) ? dir : undefined;
  }

  async start(): Promise<ClusterInfo> {
    const clusterDir = this.resolveClusterDir();
    const pgdata = path.join(clusterDir, "data");
    const pwFile = path.join(clusterDir, "password");
    if (!fs.existsSync(path.join(pgdata, "PG_VERSION"))) {
      const template = await this.ensureTemplate(clusterDir).catch((e) => {
        this.opts.log?.(`no template cluster (${(e as Error).message}); running initdb`);
        return undefined;
      });
      if (template) {
        fs.rmSync(pgdata, { recursive: true, force: true });
        // cp -a keeps the server user's ownership and the modes PostgreSQL insists on.
        const r = spawnSync("cp", ["-a", path.join(template, "data"), pgdata]);
        if (r.status !== 0) throw new Error(`copying the template cluster failed: ${r.stderr}`);
        spawnSync("cp", ["-a", path.join(template, "password"), pwFile]);
      } else {
        if (!fs.existsSync(pwFile)) this.writePassword(pwFile);
        this.initdb(pgdata, pwFile);
      }
    }
    if (!fs.existsSync(pwFile)) throw new Error(`the cluster in ${clusterDir} has no password file`);
    await this.stopStale(pgdata);
    this.child = await this.launch(clusterDir, this.opts.ephemeral);
    return this.info;
  }

  /** Starts the server of a cluster directory (data/, run/, password) and waits until it answers. */
  private async launch(clusterDir: string, ephemeral: boolean): Promise<ChildProcess> {
    const pgdata = path.join(clusterDir, "data");
    const sockDir = path.join(clusterDir, "run");
    fs.mkdirSync(sockDir, { recursive: true, mode: 0o700 });
    chownTree(sockDir, this.runAs);
    const password = fs.readFileSync(path.join(clusterDir, "password"), "utf8").trim();
    const port = await freePort();
    const args = [
      "-D",
      pgdata,
      "-p",
      String(port),
      "-k",
      sockDir,
      "-c",
      "listen_addresses=127.0.0.1",
      "-c",
      "max_connections=60",
      "-c",
      "shared_buffers=32MB",
      "-c",
      "logging_collector=off",
      "-c",
      "log_min_messages=warning",
      "-c",
      "log_min_error_statement=panic",
      "-c",
      "statement_timeout=0",
    ];
    if (ephemeral) args.push("-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off");
    const logPath = path.join(clusterDir, "postgres.log");
    const logFile = fs.openSync(logPath, "a");
    // With setpriv, the server gets SIGINT (fast shutdown) should devstack itself die without stopping it.
    const [cmd, cmdArgs] = SETPRIV
      ? [SETPRIV, ["--pdeathsig", "INT", "--", path.join(PG_BIN, "postgres"), ...args]]
      : [path.join(PG_BIN, "postgres"), args];
    const child = spawn(cmd, cmdArgs, {
      uid: this.runAs?.uid,
      gid: this.runAs?.gid,
      stdio: ["ignore", logFile, logFile],
      env: { ...process.env, LC_ALL: "C.UTF-8", LANG: "C.UTF-8" },
    });
    fs.closeSync(logFile);
    let earlyExit = false;
    child.once("exit", () => (earlyExit = true));
    this.info = { host: "127.0.0.1", port, user: "postgres", password, database: "postgres", clusterDir };
    const deadline = Date.now() + 15000;
    for (;;) {
      if (earlyExit) {
        const tail = fs.readFileSync(logPath, "utf8").split("\n").slice(-8).join("\n");
        throw new Error(`postgres exited during start-up:\n${tail}`);
      }
      const c = new pg.Client({ ...this.info });
      try {
        await c.connect();
        await c.end();
        return child;
      } catch {
        await c.end().catch(() => undefined);
        if (Date.now() > deadline) {
          child.kill("SIGQUIT");
          throw new Error("postgres did not accept connections within 15 s");
        }
        await new Promise((r) => setTimeout(r, 20));
      }
    }
  }

  private async stopChild(child: ChildProcess) {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise<void>((r) => child.once("exit", () => r()));
    child.kill("SIGINT"); // fast shutdown: roll back open transactions, checkpoint, exit
    const timer = setTimeout(() => child.kill("SIGQUIT"), 10000);
    await exited;
    clearTimeout(timer);
  }

  /** A server left behind by a devstack that was killed still holds the data directory: stop it. */
  private async stopStale(pgdata: string) {
    const pidFile = path.join(pgdata, "postmaster.pid");
    if (!fs.existsSync(pidFile)) return;
    const pid = Number(fs.readFileSync(pidFile, "utf8").split("\n")[0]);
    if (!(pid > 0)) return;
    let alive: boolean;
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
    if (this.child) await this.stopChild(this.child);
    this.unpark();
  }
}

export function makeTempDataDir(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "movra-devstack-"));
  fs.chmodSync(dir, 0o755);
  return dir;
}
