import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    distDir: string;
  }
}

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/**
 * Builds the pages once for the browser tests, with the release configuration plus the
 * probe pages that expose the bridge and the permission gate to the tests; probes never
 * reach dist/.
 */
export default async function setup(project: TestProject) {
  const outDir = await mkdtemp(join(tmpdir(), "movra-dist-"));
  // Inline settings merge into the config file's, so the probe joins the release pages.
  await build({
    configFile: resolve(frontend, "vite.config.ts"),
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      rolldownOptions: {
        input: {
          "tests/browser/bridge-probe": resolve(frontend, "tests/browser/bridge-probe.html"),
          "tests/browser/access-probe": resolve(frontend, "tests/browser/access-probe.html"),
          "tests/browser/overlay-probe": resolve(frontend, "tests/browser/overlay-probe.html"),
          "tests/browser/answer-probe": resolve(frontend, "tests/browser/answer-probe.html"),
          "tests/browser/documents-probe": resolve(frontend, "tests/browser/documents-probe.html"),
        },
      },
    },
  });
  project.provide("distDir", outDir);
  return () => rm(outDir, { recursive: true, force: true });
}
