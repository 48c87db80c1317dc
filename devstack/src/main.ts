#!/usr/bin/env node
/**
 * node devstack/dist/main.js [--port N] [--data DIR] [--test-mode] [--quiet]
 * Runs devstack in the foreground until SIGINT/SIGTERM. Prints the origin and the public anon key,
 * and one machine-readable line: DEVSTACK_READY {"origin":...,"anonKey":...}
 */
import { startDevstack } from "./server.js";

function parseArgs(argv: string[]) {
  const out: { port?: number; dataDir?: string; testMode?: boolean; quiet?: boolean } = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const val = () => {
      const v = a.includes("=") ? a.slice(a.indexOf("=") + 1) : argv[++i];
      if (v === undefined) throw new Error(`${a} needs a value`);
      return v;
    };
    if (a === "--port" || a.startsWith("--port=")) {
      const n = Number(val());
      if (!Number.isInteger(n) || n < 0 || n > 65535) throw new Error("--port takes a port number");
      out.port = n;
    } else if (a === "--data" || a.startsWith("--data=")) out.dataDir = val();
    else if (a === "--test-mode") out.testMode = true;
    else if (a === "--quiet") out.quiet = true;
    else if (a === "--help" || a === "-h") {
      process.stdout.write("usage: devstack [--port N] [--data DIR] [--test-mode] [--quiet]\n");
      process.exit(0);
    } else throw new Error(`unknown argument ${a}`);
  }
  return out;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const t0 = Date.now();
  // Signals that arrive while starting are honoured once start-up is done (the database must stop cleanly).
  let stopRequested: string | undefined;
  let stop = async (sig: string) => {
    stopRequested ??= sig;
  };
  process.on("SIGINT", () => void stop("SIGINT"));
  process.on("SIGTERM", () => void stop("SIGTERM"));
  const ds = await startDevstack(args);
  await ds.app.releases.whenReady();
  process.stdout.write(
    `Movra devstack ready in ${Date.now() - t0} ms\n` +
      `  origin (service API, Supabase URL, speech endpoint): ${ds.origin}\n` +
      `  anon key: ${ds.anonKey}\n` +
      `  data: ${ds.dataDir}${args.dataDir ? "" : " (temporary, removed at exit)"}\n` +
      `  update public key: ${ds.app.releases.publicKeyBase64() ?? "(unavailable)"}\n` +
      `DEVSTACK_READY ${JSON.stringify({ origin: ds.origin, anonKey: ds.anonKey, dataDir: ds.dataDir, testMode: !!args.testMode })}\n`,
  );
  let stopping = false;
  stop = async (sig: string) => {
    if (stopping) return;
    stopping = true;
    if (!args.quiet) process.stderr.write(`[devstack] ${sig}: stopping\n`);
    await ds.stop();
    process.exit(0);
  };
  if (stopRequested) await stop(stopRequested);
}

main().catch((e) => {
  process.stderr.write(`[devstack] failed to start: ${(e as Error).message}\n`);
  process.exit(1);
});
