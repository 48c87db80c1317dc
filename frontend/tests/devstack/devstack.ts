// Starts the local service stand-in (real PostgreSQL, auth, REST, realtime, service API)
// in its own process on a free port with a temporary database, for one test file.

import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const devstackDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../../devstack");
const PG_BIN = process.env.MOVRA_PG_BIN || "/usr/lib/postgresql/15/bin";

/** Why the devstack tests cannot run here, or null when they can. */
export function devstackUnavailable(): string | null {
  for (const bin of ["initdb", "postgres", "pg_ctl"]) {
    if (!existsSync(join(PG_BIN, bin)))
      return `PostgreSQL binaries not found (${join(PG_BIN, bin)}); install postgresql or set MOVRA_PG_BIN`;
  }
  return null;
}

export interface RunningDevstack {
  origin: string;
  anonKey: string;
  stop(): Promise<void>;
}

export async function startDevstack(timeoutMs = 90_000): Promise<RunningDevstack> {
  const tsx = join(devstackDir, "node_modules", ".bin", "tsx");
  if (!existsSync(tsx)) throw new Error(`devstack is not installed: ${tsx} is missing (npm ci in devstack/)`);
  const child: ChildProcess = spawn(tsx, ["src/main.ts", "--port", "0", "--test-mode", "--quiet"], {
    cwd: devstackDir,
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, NODE_OPTIONS: "" },
  });
  let output = "";
  const ready = await new Promise<{ origin: string; anonKey: string }>((resolvePromise, reject) => {
    const timer = setTimeout(() => reject(new Error(`devstack did not start within ${timeoutMs} ms:\n${output}`)), timeoutMs);
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      const line = output.split("\n").find((l) => l.startsWith("DEVSTACK_READY "));
      if (line) {
        clearTimeout(timer);
        resolvePromise(JSON.parse(line.slice("DEVSTACK_READY ".length)));
      }
    };
    child.stdout!.on("data", onData);
    child.stderr!.on("data", (c: Buffer) => (output += c.toString()));
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`devstack exited (${code}) before it was ready:\n${output}`));
    });
  });
  const exited = new Promise<void>((r) => child.once("exit", () => r()));
  return {
    ...ready,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        const forced = setTimeout(() => child.kill("SIGKILL"), 15_000);
        await exited;
        clearTimeout(forced);
      }
    },
  };
}
