// The live overlay in the real host's webview under Xvfb: a streaming answer drawn update by
// update (script and layout per update, against reading and drawing the whole text each
// time), and a global shortcut pressed in the X server until its command reaches the page.
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { buildProbe } from "../../frontend/bench/webview/build.mjs";
import { acceptSignIn, hostBinary, startDesktop, startHost, sleep } from "../e2e/lib/desktop.mjs";
import { startDevstack } from "../e2e/lib/devstack.mjs";
import { CALL_LEVEL, openLiveOverlay, play, speechWav } from "../e2e/lib/live.mjs";
import { cpuShare, descendants, processesWith } from "./proc.mjs";

const build = process.env.MOVRA_BUILD_DIR ?? new URL("../../build", import.meta.url).pathname;
const UPDATES = 256;
const PRESSES = 30;

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};
const median = (values) => percentile(values, 0.5);
const sum = (values) => values.reduce((a, b) => a + b, 0);

/** Loads the probe into the current page: its script as the WebDriver script itself (no eval). */
async function loadProbe(host, probe) {
  await host.run(`${probe.code}
    const style = document.createElement("style");
    style.textContent = arguments[0];
    document.head.appendChild(style);
    arguments[1]();`, probe.css);
}

async function renderFigures(host) {
  await host.run("window.__overlayBench.warm().then(() => arguments[0]())");
  // One unmeasured run of each: the first pass compiles the code.
  await host.run("window.__overlayBench.grow('incremental', 32).then(() => arguments[0]())");
  await host.run("window.__overlayBench.grow('whole', 32).then(() => arguments[0]())");
  const incremental = await host.run("window.__overlayBench.grow('incremental', arguments[0]).then(arguments[1])", UPDATES);
  const whole = await host.run("window.__overlayBench.grow('whole', arguments[0]).then(arguments[1])", UPDATES);
  const bytes = await host.run("arguments[0](window.__overlayBench.bytes())");
  return {
    [`streaming render, ${(bytes / 1024).toFixed(1)} KB in ${UPDATES} updates: p95 per update`]: `${percentile(incremental, 0.95).toFixed(2)} ms (median ${median(incremental).toFixed(2)}, max ${Math.max(...incremental).toFixed(2)})`,
    "whole text read and drawn every update: p95 per update": `${percentile(whole, 0.95).toFixed(2)} ms (median ${median(whole).toFixed(2)})`,
    "streaming render speed-up over whole-text rendering (total time)": `${(sum(whole) / sum(incremental)).toFixed(1)}x`,
  };
}

/** The XTEST key presser: one press per line written, each answered with "SENT <epoch ms>". */
export async function keyPresser(desktop, keysyms) {
  const child = spawn(`${build}/tests/bench/movra-key-press`, keysyms, { env: desktop.env, stdio: ["pipe", "pipe", "inherit"] });
  const lines = [];
  let waiting = null;
  let buffer = "";
  child.stdout.on("data", (d) => {
    buffer += d;
    for (let nl = buffer.indexOf("\n"); nl >= 0; nl = buffer.indexOf("\n")) {
      lines.push(buffer.slice(0, nl));
      buffer = buffer.slice(nl + 1);
    }
    if (waiting && lines.length) waiting(lines.shift());
  });
  const next = () => (lines.length ? Promise.resolve(lines.shift()) : new Promise((resolve) => (waiting = resolve)));
  const exited = new Promise((resolve) => child.on("exit", resolve));
  if ((await next()) !== "READY") throw new Error("movra-key-press did not start");
  return {
    async press() {
      child.stdin.write("\n");
      return Number((await next()).split(" ")[1]);
    },
    async close() {
      child.stdin.end();
      await exited;
    },
  };
}

async function shortcutFigures(host, desktop) {
  const state = await host.run("window.__overlayBench.startShortcuts().then(arguments[0])");
  if (!state.registered.includes("CommandOrControl+Alt+KeyA")) return { "global shortcut press to command": `unavailable (${JSON.stringify(state.failed)})` };
  const keys = await keyPresser(desktop, ["Control_L", "Alt_L", "a"]);
  const delays = [];
  try {
    for (let i = 0; i < PRESSES; i++) {
      const before = await host.run("arguments[0](window.__overlayBench.pressed().length)");
      const sent = await keys.press();
      const at = await host.waitFor(async () => {
        const p = await host.run("arguments[0](window.__overlayBench.pressed())");
        return p.length > before && p[p.length - 1];
      }, { what: "the command", timeout: 5000, interval: 2 });
      delays.push(at - sent);
      await sleep(160); // past the bus's de-duplication window
    }
  } finally {
    await keys.close();
  }
  await host.run("window.__overlayBench.stopShortcuts().then(() => arguments[0]())");
  return { "global shortcut press (XTEST) to command in the page": `median ${median(delays).toFixed(1)} ms, p95 ${percentile(delays, 0.95).toFixed(1)} ms` };
}

/** Proportional set size (kB) of this desktop's web processes, where the pages live. */
function webProcessPss(desktop) {
  const tag = `XDG_RUNTIME_DIR=${desktop.env.XDG_RUNTIME_DIR}`;
  let kb = 0;
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      // The kernel keeps 15 characters of a name: "WebKitWebProces".
      if (readFileSync(`/proc/${pid}/comm`, "latin1").trim() !== "WebKitWebProcess".slice(0, 15)) continue;
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(tag)) continue;
      kb += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "latin1"))?.[1] ?? 0);
    } catch {
      // ended while we looked
    }
  }
  return kb;
}

async function signUp(ds) {
  const res = await fetch(`${ds.origin}/auth/v1/signup`, {
    method: "POST",
    headers: { apikey: ds.anonKey, "Content-Type": "application/json" },
    body: JSON.stringify({ email: `overlay.bench.${process.pid}@example.com`, password: "correct horse battery" }),
  });
  const body = await res.json();
  if (!body.access_token) throw new Error(`sign-up failed: ${JSON.stringify(body)}`);
  return `movra://auth?access_token=${encodeURIComponent(body.access_token)}&refresh_token=${encodeURIComponent(body.refresh_token)}`;
}

/** The overlay screen through a 60-minute, 200-answer session at speed: what it adds to the page. */
async function memoryFigures() {
  const probe = await buildProbe("bench/webview/sessionProbe.tsx", "movraSessionProbe");
  // The service's answers come at once: the session is simulated at speed.
  const ds = await startDevstack({ port: 54321 });
  const desktop = await startDesktop({ audio: true });
  let host;
  try {
    await fetch(`${ds.origin}/__devstack/faults`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ answerChunkDelayMs: 0 }) });
    host = await startHost(desktop, { args: [await signUp(ds)] });
    await acceptSignIn(host);
    await host.waitFor(() => host.run(`arguments[0](!!document.querySelector("[data-testid=workspace-user]"))`), { what: "the signed-in workspace", timeout: 30000 });
    await host.run(
      `window.__MOVRA__.invoke("window:create", { label: "overlay", options: { url: "/404", transparent: true, decorations: false,
         width: 1040, height: 560, x: 440, y: 260, visible: true } }).then(() => arguments[0]())`,
    );
    await host.switchToPage("/404");
    await loadProbe(host, probe);
    await host.run("window.__sessionBench.mount(); arguments[0]()");
    await host.waitFor(() => host.run("arguments[0](window.__sessionBench.ready())"), { what: "the overlay screen" });
    const play = (n) => host.run("window.__sessionBench.play(arguments[0]).then(arguments[1])", n);
    await play(5);
    await sleep(3000);
    const before = webProcessPss(desktop);
    const started = Date.now();
    for (let n = 20; n <= 200; n += 15) await play(Math.min(n, 200));
    await play(200);
    const took = (Date.now() - started) / 1000;
    await sleep(3000);
    const after = webProcessPss(desktop);
    const entries = await host.run("arguments[0](window.__sessionBench.entries())");
    const retries = await host.run("arguments[0](window.__sessionBench.retries())");
    return {
      [`overlay page added memory, 60-min session at speed (200 answers, ${entries} transcript entries)`]: `${((after - before) / 1024).toFixed(1)} MB (web process PSS ${(before / 1024).toFixed(0)} → ${(after / 1024).toFixed(0)} MB, ${took.toFixed(0)} s, ${retries} answer commands sent again)`,
    };
  } finally {
    await host?.stop();
    await desktop.stop();
    await ds.stop();
  }
}

const CPU_SECONDS = 30;
const CALL = [
  "Tell me about a time you disagreed with your manager.",
  "What is the difference between a promise and a callback?",
  "Describe a situation where you had to meet a tight deadline.",
];

/**
 * What a call costs: CPU of the host and its WebKit processes, signed in on Home, with the
 * live overlay open and nothing said, and with both sides of the call talking all along,
 * the overlay shown and hidden.
 */
export async function cpuFigures() {
  const ds = await startDevstack({ port: 54321 });
  const desktop = await startDesktop({ audio: true, microphone: true });
  let host;
  let talking = false;
  let talk = Promise.resolve();
  try {
    host = await startHost(desktop, { args: [await signUp(ds)] });
    await acceptSignIn(host);
    await host.waitFor(() => host.run(`arguments[0](!!document.querySelector("[data-testid=workspace-user]"))`), { what: "the signed-in workspace", timeout: 30000 });
    const [hostPid] = processesWith(`XDG_RUNTIME_DIR=${desktop.env.XDG_RUNTIME_DIR}`).filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0")[0] === hostBinary;
      } catch {
        return false;
      }
    });
    const tree = () => descendants(hostPid);
    // The web process draws the pages and runs their code; the host reads the audio and delivers it.
    const share = async () => {
      const { total, byName } = await cpuShare(tree, CPU_SECONDS);
      const parts = Object.entries(byName).filter(([, v]) => v >= 0.05).map(([name, v]) => `${name} ${v.toFixed(1)}`);
      return `${total.toFixed(1)} % (${parts.join(", ")})`;
    };
    await sleep(3000);
    const home = await share();
    await openLiveOverlay(host, desktop, { company: "Acme", jobRole: "Frontend Engineer", interviewType: "mixed" });
    await sleep(3000);
    const idle = await share();
    // Both sides talk at once, one sentence after another, until the figures are taken.
    const wavs = CALL.map((q) => [speechWav(desktop, q, CALL_LEVEL), speechWav(desktop, q)]);
    talking = true;
    talk = (async () => {
      for (let i = 0; talking; i++) {
        const [theirs, mine] = wavs[i % wavs.length];
        await Promise.all([play(desktop, "virt", theirs), play(desktop, "mic", mine)]);
      }
    })();
    await sleep(3000);
    const live = await share();
    await host.invoke("window:hide", { label: "overlay" });
    await sleep(2000);
    const hidden = await share();
    return {
      [`host tree CPU, signed in on Home (% of a core over ${CPU_SECONDS} s, target <= 0.3)`]: home,
      "host tree CPU, live overlay open, nothing said (target <= 1)": idle,
      "host tree CPU, both channels talking, overlay shown (target <= 8)": live,
      "host tree CPU, both channels talking, overlay hidden": hidden,
    };
  } finally {
    talking = false;
    await talk.catch(() => {});
    await host?.stop();
    await desktop.stop();
    await ds.stop();
  }
}

export async function benchOverlay() {
  const probe = await buildProbe("bench/webview/renderProbe.tsx", "movraOverlayProbe");
  const desktop = await startDesktop();
  let host;
  let figures;
  try {
    host = await startHost(desktop);
    await loadProbe(host, probe);
    figures = { ...(await renderFigures(host)), ...(await shortcutFigures(host, desktop)) };
  } finally {
    await host?.stop();
    await desktop.stop();
  }
  // A failure of a later part leaves the figures already taken standing.
  const cpu = await cpuFigures().catch((error) => ({ "host tree CPU": `failed: ${error.message}` }));
  const memory = await memoryFigures().catch((error) => ({ "overlay page added memory, 60-min session at speed": `failed: ${error.message}` }));
  return { ...figures, ...cpu, ...memory };
}
