// Bundles a benchmark probe into one script that a benchmark can load into any page of the
// host (the release page has no room for test code), with its styles beside it.
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** The probe at `entry` (relative to the front end) as the text of a classic script, and its CSS. */
export async function buildProbe(entry, name) {
  const result = await build({
    configFile: false,
    root: frontend,
    logLevel: "warn",
    // A production bundle whatever the caller's NODE_ENV (a test runner sets "test").
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    oxc: { jsx: { runtime: "automatic", development: false } },
    build: {
      write: false,
      minify: true,
      // One script: the highlighter's lazy chunk has nowhere to be loaded from.
      rolldownOptions: { output: { inlineDynamicImports: true } },
      lib: { entry: resolve(frontend, entry), formats: ["iife"], name },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  const chunk = outputs.find((o) => o.type === "chunk" && o.isEntry);
  if (!chunk) throw new Error(`the probe ${entry} did not build`);
  const css = outputs
    .filter((o) => o.type === "asset" && o.fileName.endsWith(".css"))
    .map((o) => String(o.source))
    .join("\n");
  return { code: chunk.code, css };
}

/** The answer probe as the text of a classic script that installs `window.__answerBench`. */
export async function buildAnswerProbe() {
  return (await buildProbe("bench/webview/answerProbe.tsx", "movraAnswerProbe")).code;
}
