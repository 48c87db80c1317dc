// ./movra bench: every benchmark, printed as a table per area. `./movra bench host` runs one.
import { spawnSync } from "node:child_process";
import { benchAnswers } from "./answers.mjs";
import { benchHost } from "./host.mjs";
import { benchLive } from "./live.mjs";
import { benchOverlay } from "./overlay.mjs";
import { benchTranscription } from "./transcription.mjs";
import { benchFrontend } from "../../frontend/bench/run.mjs";
import { benchWorkspace } from "./workspace.mjs";

const root = new URL("../../", import.meta.url).pathname;
const build = process.env.MOVRA_BUILD_DIR ?? `${root}build`;

// Benchmarks that print their own report: run them and pass it through.
const passThrough = (cmd, args, cwd) => () => {
  const r = spawnSync(cmd, args, { cwd, stdio: ["ignore", "inherit", "inherit"] });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(" ")} exited with ${r.status}`);
  return {};
};

const suites = {
  host: benchHost,
  transcription: benchTranscription,
  capture: passThrough(`${build}/capture/movra-capture-bench`, [], root),
  frontend: benchFrontend,
  workspace: benchWorkspace,
  answers: benchAnswers,
  overlay: benchOverlay,
  live: benchLive,
  devstack: passThrough("npm", ["run", "--silent", "bench"], `${root}devstack`),
};

const only = process.argv[2];
for (const [name, run] of Object.entries(suites)) {
  if (only && only !== name) continue;
  console.log(`\n== ${name}`);
  try {
    const figures = await run();
    for (const [k, v] of Object.entries(figures)) console.log(`${k.padEnd(48)} ${v}`);
  } catch (e) {
    console.log(`failed: ${e.stack ?? e}`);
    process.exitCode = 1;
  }
}
