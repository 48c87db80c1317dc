// Builds devstack: type-checks with tsc, then bundles each entry point into one ES module file
// (dist/main.js, dist/bench.js, dist/keys.js): one file loads several times faster than the
// hundreds of small modules of pg, ws and jose, which is most of devstack's cold start.
import { execFileSync } from "node:child_process";
import { build } from "esbuild";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
execFileSync(
  process.execPath,
  [path.join(root, "node_modules", "typescript", "bin", "tsc"), "-p", path.join(root, "tsconfig.json"), "--noEmit"],
  { stdio: "inherit" },
);
fs.rmSync(path.join(root, "dist"), { recursive: true, force: true });
await build({
  entryPoints: { main: "src/main.ts", bench: "src/bench.ts", keys: "src/keys.ts" },
  absWorkingDir: root,
  outdir: "dist",
  bundle: true,
  splitting: true,
  chunkNames: "chunks/[name]-[hash]",
  platform: "node",
  format: "esm",
  target: "node20",
  sourcemap: true,
  external: ["pg-native"],
  banner: {
    js: "import { createRequire as __movraCreateRequire } from 'node:module'; const require = __movraCreateRequire(import.meta.url);",
  },
  logLevel: "warning",
});
