// Bundles the answer probe into one script that a benchmark can load into any page of the
// host (the release page has no room for test code).
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** The probe as the text of a classic script that installs `window.__answerBench`. */
export async function buildAnswerProbe() {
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
      lib: { entry: resolve(frontend, "bench/webview/answerProbe.tsx"), formats: ["iife"], name: "movraAnswerProbe" },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  const chunk = outputs.find((o) => o.type === "chunk" && o.isEntry);
  if (!chunk) throw new Error("the answer probe did not build");
  return chunk.code;
}
