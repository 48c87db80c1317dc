// devstack on the origin the client is built for, with a throw-away database.
import { spawn } from "node:child_process";

const entry = new URL("../../../devstack/dist/main.js", import.meta.url).pathname;

/** `data`: a folder that keeps the database across a stop and a start (else a throw-away one). */
export async function startDevstack({ port = 54321, data } = {}) {
  const args = [entry, "--port", String(port), "--test-mode", "--quiet", ...(data ? ["--data", data] : [])];
  const child = spawn(process.execPath, args, {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  const ready = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`devstack did not start:\n${log}`)), 30000);
    const onData = (d) => {
      log += d;
      const m = /DEVSTACK_READY (\{.*\})/.exec(log);
      if (m) {
        clearTimeout(timer);
        resolve(JSON.parse(m[1]));
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("exit", (code) => reject(new Error(`devstack exited with ${code}:\n${log}`)));
  });
  return {
    ...ready,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.on("exit", r));
      child.kill("SIGTERM");
      await exited;
    },
  };
}
