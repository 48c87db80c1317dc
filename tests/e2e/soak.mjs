// Runs the end-to-end suites N times while one core is kept busy, and prints how often each
// test failed, with the first lines of its first failure: a test that fails once in N runs
// is a fault to find, not a number to retry away.
//   node tests/e2e/soak.mjs [N] [suite ...]     (./movra soak N [suite ...])
// A suite is a file name here without ".test.mjs" ("overlay", "live_overlay"); all by default.
// MOVRA_SOAK_TESTS, a pattern of test names, runs only those tests of each suite.
// The suites bind fixed loopback ports: on a shared machine run it in a network namespace
// of its own (unshare -n). The full report of each failing run is kept in build/soak/.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const here = new URL(".", import.meta.url).pathname;
const build = process.env.MOVRA_BUILD_DIR ?? join(here, "../../build");
const logs = join(build, "soak");
const [count = "10", ...picked] = process.argv.slice(2);
const runs = Number(count);
if (!Number.isInteger(runs) || runs < 1) {
  console.error("usage: soak.mjs [N] [suite ...]");
  process.exit(2);
}
const suites = picked.length > 0 ? picked : readdirSync(here).filter((f) => f.endsWith(".test.mjs")).map((f) => f.replace(".test.mjs", "")).sort();

/** A busy loop on one core, for as long as the soak runs: the load the suites must bear. */
function startHog() {
  const hog = spawn("taskset", ["-c", "0", process.execPath, "-e", "for(;;){}"], { stdio: "ignore" });
  hog.on("error", () => {});
  return hog;
}

/**
 * Each suite's command and environment exactly as CTest runs it (the update suite needs its
 * own mount namespace and the packages CTest points it at), with the TAP reporter instead.
 */
function ctestCommands() {
  const r = spawnSync("ctest", ["--show-only=json-v1", "-R", "^e2e_"], { cwd: build, encoding: "utf8" });
  if (r.status !== 0) throw new Error(`ctest --show-only failed in ${build}: ${r.stderr}`);
  const commands = new Map();
  for (const test of JSON.parse(r.stdout).tests) {
    const env = Object.fromEntries(
      (test.properties ?? [])
        .filter((p) => p.name === "ENVIRONMENT")
        .flatMap((p) => p.value)
        .map((kv) => [kv.slice(0, kv.indexOf("=")), kv.slice(kv.indexOf("=") + 1)]),
    );
    const command = test.command.map((arg) => (arg.startsWith("--test-reporter=") ? "--test-reporter=tap" : arg));
    commands.set(test.name.replace(/^e2e_/, ""), { command, env });
  }
  return commands;
}
const commands = ctestCommands();

/** One run of a suite: its tests' results from the TAP report, and the suite's own status. */
function runSuite(suite) {
  const known = commands.get(suite);
  if (!known) throw new Error(`no e2e suite "${suite}" in ${build}`);
  const [program, ...args] = known.command;
  if (process.env.MOVRA_SOAK_TESTS) args.splice(args.indexOf("--test") + 1, 0, `--test-name-pattern=${process.env.MOVRA_SOAK_TESTS}`);
  return new Promise((resolve) => {
    const child = spawn(program, args, { env: { ...process.env, ...known.env }, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (out += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), 300_000);
    child.on("close", (code) => {
      clearTimeout(timer);
      resolve({ code, tests: parseTap(out), skipped: countSkipped(out), out });
    });
  });
}

/** Top-level and nested test points: "ok 1 - name" / "not ok 2 - name", with the YAML block after a failure. */
/** Tests the suite itself skipped (a missing tool, a namespace it cannot get): not a pass. */
function countSkipped(text) {
  return text.split("\n").filter((line) => /^\s*ok \d+ - .*#\s*SKIP/.test(line) && !/does not match pattern/.test(line)).length;
}

function parseTap(text) {
  const lines = text.split("\n");
  const tests = [];
  for (let i = 0; i < lines.length; i++) {
    const m = /^\s*(not ok|ok) \d+ - (.*?)(\s+#\s*(SKIP|TODO).*)?$/.exec(lines[i]);
    if (!m || m[4]) continue; // tests left out by MOVRA_SOAK_TESTS are reported as skipped
    const detail = [];
    if (m[1] === "not ok") {
      for (let j = i + 1; j < lines.length && detail.length < 12 && !/^\s*(not ok|ok) \d+ - /.test(lines[j]); j++) {
        if (/error:|message:|Error|timed out|expected|actual/.test(lines[j])) detail.push(lines[j].trim());
      }
    }
    tests.push({ name: m[2], ok: m[1] === "ok", detail });
  }
  return tests;
}

const table = new Map(); // "suite › test" -> { runs, failures, first }
const hog = startHog();
process.on("exit", () => hog.kill());
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(130));

for (let round = 1; round <= runs; round++) {
  for (const suite of suites) {
    const started = Date.now();
    const { code, tests, skipped, out } = await runSuite(suite);
    if (tests.length === 0 && skipped > 0 && code === 0) {
      console.log(`round ${round}/${runs} ${suite}: ${skipped} skipped by the suite itself, not counted (${out.match(/# SKIP (.*)/)?.[1] ?? ""})`);
      continue;
    }
    if (tests.length === 0) tests.push({ name: "(the suite did not report)", ok: false, detail: out.trim().split("\n").slice(-8) });
    // A suite that failed outside its tests (before/after hooks) counts as a failure of the suite.
    if (code !== 0 && tests.every((t) => t.ok)) tests.push({ name: "(suite exit status)", ok: false, detail: [`exit ${code}`] });
    for (const t of tests) {
      const key = `${suite} › ${t.name}`;
      const row = table.get(key) ?? { runs: 0, failures: 0, first: null };
      row.runs++;
      if (!t.ok) {
        row.failures++;
        row.first ??= `round ${round}: ${t.detail.join(" | ")}`;
      }
      table.set(key, row);
    }
    const failed = tests.filter((t) => !t.ok).length;
    if (failed > 0) {
      // The whole report of a failing run, for what the summary's first lines leave out.
      mkdirSync(logs, { recursive: true });
      writeFileSync(join(logs, `${suite}-${round}.log`), out);
    }
    console.log(`round ${round}/${runs} ${suite}: ${failed === 0 ? "pass" : `${failed} failed`} (${Math.round((Date.now() - started) / 1000)} s)`);
  }
}

console.log("\n| test | runs | failures |\n|---|---|---|");
for (const [name, row] of table) console.log(`| ${name} | ${row.runs} | ${row.failures} |`);
const failing = [...table].filter(([, row]) => row.failures > 0);
for (const [name, row] of failing) console.log(`\n${name}\n  ${row.first}`);
process.exit(failing.length > 0 ? 1 : 0);
