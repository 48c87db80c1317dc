// The front end's benchmarks as figures for the project's bench runner:
//   import { benchFrontend } from "../../frontend/bench/run.mjs"
// or run directly: node frontend/bench/run.mjs
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), "..");

export async function benchFrontend() {
  const dir = mkdtempSync(join(tmpdir(), "movra-bench-"));
  const out = join(dir, "bench.json");
  try {
    execFileSync(
      join(frontend, "node_modules", ".bin", "vitest"),
      ["bench", "--run", "--config", "bench/vitest.config.ts", "--outputJson", out],
      { cwd: frontend, stdio: ["ignore", "ignore", "inherit"] },
    );
    const report = JSON.parse(readFileSync(out, "utf8"));
    const figures = {};
    for (const file of report.files ?? []) {
      for (const group of file.groups ?? []) {
        for (const b of group.benchmarks ?? []) {
          figures[b.name] = `mean ${b.mean.toFixed(4)} ms, p99 ${b.p99.toFixed(4)} ms (${b.sampleCount} samples)`;
        }
      }
    }
    return figures;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  for (const [k, v] of Object.entries(await benchFrontend())) console.log(`${k.padEnd(52)} ${v}`);
}
