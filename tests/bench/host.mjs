// Host start-up, memory and bridge round trips, against Debian's Chromium in --app mode
// showing the same page; the overlay window and system-audio latency.
import { spawn, execFile } from "node:child_process";
import { promisify } from "node:util";
import { createServer } from "node:http";
import { readFile, mkdtemp, rm } from "node:fs/promises";
import { join, extname } from "node:path";
import { tmpdir } from "node:os";
import { startDesktop, startHost, hostBinary, sleep } from "../e2e/lib/desktop.mjs";
import { treePssMb, findProcess } from "./proc.mjs";

const dist = new URL("../../frontend/dist/", import.meta.url).pathname;
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

const run = promisify(execFile);
const build = process.env.MOVRA_BUILD_DIR ?? new URL("../../build", import.meta.url).pathname;

// Start to first paint, watched on the screen the same way for both programs (no
// automation attached), then the memory of the whole process tree once the page settled.
async function paintAndMemory(desktop, argv) {
  // Asynchronous: the page server for Chromium lives in this process.
  const { stdout: out } = await run(`${build}/tests/bench/movra-first-paint`, ["--", ...argv], { env: desktop.env });
  const [, ms, pid] = /PAINT ([\d.]+) (\d+)/.exec(out) ?? [];
  if (!ms) throw new Error(`no first paint: ${out}`);
  await sleep(2000);
  const pss = treePssMb(Number(pid));
  process.kill(Number(pid), "SIGTERM");
  await sleep(1000);
  return { firstPaintMs: Number(ms), pssMb: pss };
}

async function serveDist() {
  const server = createServer(async (req, res) => {
    let path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (path === "/desktop") path = "/desktop.html";
    try {
      const body = await readFile(join(dist, path));
      res.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return server;
}

async function measureChromium(desktop) {
  const server = await serveDist();
  const profile = await mkdtemp(join(tmpdir(), "movra-bench-chromium-"));
  try {
    return await paintAndMemory(desktop, [
      "/usr/bin/chromium", `--app=http://127.0.0.1:${server.address().port}/desktop`, `--user-data-dir=${profile}`,
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--window-position=400,200", "--window-size=1120,680",
    ]);
  } finally {
    server.close();
    await rm(profile, { recursive: true, force: true });
  }
}

async function measureHost(desktop) {
  const result = await paintAndMemory(desktop, [hostBinary]);
  const host = await startHost(desktop);
  const pid = findProcess((cmd) => cmd[0] === hostBinary && cmd.includes("--automation"));
  // WebKit rounds performance.now() to whole milliseconds, so 1000 sequential trips are
  // timed in batches of 10 and each batch gives the per-trip time.
  const trips = await host.run(`
    const done = arguments[0];
    (async () => {
      const t = [];
      const start = performance.now();
      for (let b = 0; b < 100; b++) {
        const s = performance.now();
        for (let i = 0; i < 10; i++) await window.__MOVRA__.invoke("app:info");
        t.push((performance.now() - s) / 10);
      }
      const mean = (performance.now() - start) / 1000;
      t.sort((a, b) => a - b);
      done({ p50: t[50], p99: t[98], mean });
    })();`);
  result.roundTrip = trips;
  result.overlay = await measureOverlay(host, pid);
  result.loopback = await measureLoopback(host, desktop);
  result.screenshot = await measureScreenshot(host);
  await host.stop();
  return result;
}

// The overlay as the launch flow opens it: time until the host reports it created, and
// what the second window adds to the process tree once its page has loaded.
async function measureOverlay(host, pid) {
  const before = treePssMb(pid);
  const createMs = await host.run(`
    const done = arguments[0];
    const t0 = performance.now();
    window.__MOVRA__.invoke("window:create", { label: "overlay", options: {
      title: " ", url: "/desktop?overlay=overlay", transparent: true, decorations: false, shadow: false,
      alwaysOnTop: true, skipTaskbar: true, resizable: false, backgroundColor: "#00000000", visible: false,
      width: 1040, height: 560, minWidth: 480, minHeight: 320, x: 440, y: 260 } })
      .then(() => done(performance.now() - t0), (e) => done(-1));`);
  await sleep(2500);
  const added = treePssMb(pid) - before;
  // A screenshot as the live overlay takes one: the overlay and the main window on screen.
  await host.invoke("window:show", { label: "overlay" });
  await sleep(1000);
  const screenshotMs = await screenshotMedian(host);
  await host.invoke("window:close", { label: "overlay" });
  return { createMs, addedPssMb: added, screenshotMs };
}

/** Median time of capture_screenshot as the page sees it. */
const screenshotMedian = (host) =>
  host.run(`
    const done = arguments[0];
    (async () => {
      const t = [];
      for (let i = 0; i < 11; i++) {
        // As a user takes them: apart, with the windows settled after the last one.
        await new Promise((r) => setTimeout(r, 300));
        const s = performance.now();
        await window.__MOVRA__.invoke("capture_screenshot");
        t.push(performance.now() - s);
      }
      t.sort((a, b) => a - b);
      done(t[5]);
    })();`);

// capture_screenshot as the page sees it, with the main window on screen (hidden for the
// grab and shown again) and hidden (nothing to hide): the difference is what keeping the
// application out of its own screenshot costs.
async function measureScreenshot(host) {
  const withWindows = await screenshotMedian(host);
  await host.invoke("window:hide");
  const without = await screenshotMedian(host);
  await host.invoke("window:show");
  return { withWindows, without };
}

// System audio: a tone written into the default sink's player, until the first chunk
// reaches the page.
async function measureLoopback(host, desktop) {
  await host.run(`
    window.__firstChunkAt = 0;
    window.__MOVRA__.listen("loopback-audio", () => { if (!window.__firstChunkAt) window.__firstChunkAt = Date.now(); });
    arguments[0]();`);
  await host.invoke("start_system_audio_capture");
  const player = spawn("pacat", ["--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=10"], {
    env: desktop.env,
    stdio: ["pipe", "ignore", "ignore"],
  });
  await sleep(2500); // an idle null sink delays the first read; let capture settle first
  const tone = Buffer.alloc(48000 * 2 * 0.3);
  for (let i = 0; i < tone.length / 2; i++) tone.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / 48000)), i * 2);
  const t0 = Date.now();
  player.stdin.write(tone);
  let first = 0;
  for (let i = 0; i < 100 && !first; i++) {
    await sleep(20);
    first = await host.run("arguments[0](window.__firstChunkAt)");
  }
  player.stdin.end();
  player.kill();
  await host.invoke("stop_system_audio_capture");
  return { playToFirstChunkMs: first ? first - t0 : NaN };
}

export async function benchHost() {
  const desktop = await startDesktop({ audio: true });
  try {
    const host = await measureHost(desktop);
    const chrome = await measureChromium(desktop);
    return {
      "host first paint (ms)": host.firstPaintMs.toFixed(0),
      "chromium --app first paint (ms)": chrome.firstPaintMs.toFixed(0),
      "first paint ratio (target <= 0.6)": (host.firstPaintMs / chrome.firstPaintMs).toFixed(2),
      "host process tree PSS (MB)": host.pssMb.toFixed(1),
      "chromium --app process tree PSS (MB)": chrome.pssMb.toFixed(1),
      "PSS ratio (target <= 0.5)": (host.pssMb / chrome.pssMb).toFixed(2),
      "bridge round trip p50 (ms, target <= 0.15)": host.roundTrip.p50.toFixed(3),
      "overlay window:create to created (ms)": host.overlay.createMs.toFixed(1),
      "overlay added PSS (MB, target <= 15)": host.overlay.addedPssMb.toFixed(1),
      "loopback play to first chunk in page (ms, target <= 55)": host.loopback.playToFirstChunkMs.toFixed(0),
      "screenshot, main window on screen (ms, median)": host.screenshot.withWindows.toFixed(0),
      "screenshot, no window on screen (ms, median)": host.screenshot.without.toFixed(0),
      "screenshot added by hiding own windows (ms, target <= 50)": (host.screenshot.withWindows - host.screenshot.without).toFixed(0),
      "screenshot, overlay and main window on screen (ms, median, target <= 25)": host.overlay.screenshotMs.toFixed(0),
      "bridge round trip mean (ms)": host.roundTrip.mean.toFixed(3),
      "bridge round trip p99 of 10-trip batches (ms, target <= 0.5)": host.roundTrip.p99.toFixed(3),
    };
  } finally {
    await desktop.stop();
  }
}
