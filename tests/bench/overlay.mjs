// The live overlay in the real host's webview under Xvfb: a streaming answer drawn update by
// update (script and layout per update, against reading and drawing the whole text each
// time), and a global shortcut pressed in the X server until its command reaches the page.
import { buildProbe } from "../../frontend/bench/webview/build.mjs";
import { startDesktop, startHost, sleep } from "../e2e/lib/desktop.mjs";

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

async function shortcutFigures(host, desktop) {
  const state = await host.run("window.__overlayBench.startShortcuts().then(arguments[0])");
  if (!state.registered.includes("CommandOrControl+Alt+KeyA")) return { "global shortcut press to command": `unavailable (${JSON.stringify(state.failed)})` };
  const delays = [];
  for (let i = 0; i < PRESSES; i++) {
    const before = (await host.run("arguments[0](window.__overlayBench.pressed().length)"));
    const sent = Date.now();
    desktop.x("xdotool", ["key", "ctrl+alt+a"]);
    const at = await host.waitFor(async () => {
      const p = await host.run("arguments[0](window.__overlayBench.pressed())");
      return p.length > before && p[p.length - 1];
    }, { what: "the command", timeout: 5000, interval: 2 });
    delays.push(at - sent);
    await sleep(60);
  }
  await host.run("window.__overlayBench.stopShortcuts().then(() => arguments[0]())");
  return { "global shortcut press (xdotool) to command in the page": `median ${median(delays)} ms, p95 ${percentile(delays, 0.95)} ms` };
}

export async function benchOverlay() {
  const probe = await buildProbe("bench/webview/renderProbe.tsx", "movraOverlayProbe");
  const desktop = await startDesktop();
  let host;
  try {
    host = await startHost(desktop);
    await loadProbe(host, probe);
    return { ...(await renderFigures(host)), ...(await shortcutFigures(host, desktop)) };
  } finally {
    await host?.stop();
    await desktop.stop();
  }
}
