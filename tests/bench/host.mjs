// Host start-up, memory and bridge round trips, against Debian's Chromium in --app mode
// showing the same page.
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { readFile, mkdtemp, rm } from "node:fs/promises";
import { join, extname } from "node:path";
import { tmpdir } from "node:os";
import { chromium } from "../../frontend/node_modules/playwright-core/index.mjs";
import { startDesktop, startHost, hostBinary, freePort, sleep } from "../e2e/lib/desktop.mjs";
import { startedAt, treePssMb, findProcess } from "./proc.mjs";

const dist = new URL("../../frontend/dist/", import.meta.url).pathname;
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

// First contentful paint as an epoch time, once the page has painted.
const firstPaintScript = `
  const done = arguments[arguments.length - 1];
  const read = () => {
    const fcp = performance.getEntriesByName("first-contentful-paint")[0] ?? performance.getEntriesByType("paint")[0];
    if (fcp) done(performance.timeOrigin + fcp.startTime); else setTimeout(read, 20);
  };
  read();`;

async function measureHost(desktop) {
  const host = await startHost(desktop);
  const pid = findProcess((cmd) => cmd[0] === hostBinary && cmd.includes("--automation"));
  const paint = await host.run(firstPaintScript);
  await sleep(1500); // let the page settle before reading memory
  const result = { firstPaintMs: paint - startedAt(pid), pssMb: treePssMb(pid) };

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
  await host.stop();
  return result;
}

async function measureChromium(desktop) {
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
  const url = `http://127.0.0.1:${server.address().port}/desktop`;
  const profile = await mkdtemp(join(tmpdir(), "movra-bench-chromium-"));
  const port = await freePort();
  const child = spawn(
    "/usr/bin/chromium",
    [
      `--app=${url}`, `--user-data-dir=${profile}`, `--remote-debugging-port=${port}`, "--no-sandbox", "--disable-gpu",
      "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--window-size=1120,680",
    ],
    { env: desktop.env, stdio: "ignore" },
  );
  let browser;
  for (let i = 0; i < 200 && !browser; i++) {
    browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`).catch(() => null);
    if (!browser) await sleep(50);
  }
  const page = await (async () => {
    for (;;) {
      const p = browser.contexts().flatMap((c) => c.pages()).find((pg) => pg.url().startsWith(url));
      if (p) return p;
      await sleep(20);
    }
  })();
  const paint = await page.evaluate(
    () =>
      new Promise((done) => {
        const read = () => {
          const fcp = performance.getEntriesByName("first-contentful-paint")[0];
          if (fcp) done(performance.timeOrigin + fcp.startTime);
          else setTimeout(read, 20);
        };
        read();
      }),
  );
  await sleep(1500);
  const result = { firstPaintMs: paint - startedAt(child.pid), pssMb: treePssMb(child.pid) };
  await browser.close().catch(() => {});
  child.kill("SIGTERM");
  await sleep(300);
  server.close();
  await rm(profile, { recursive: true, force: true });
  return result;
}

export async function benchHost() {
  const desktop = await startDesktop();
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
      "bridge round trip p50 (ms, target <= 0.3)": host.roundTrip.p50.toFixed(3),
      "bridge round trip mean (ms)": host.roundTrip.mean.toFixed(3),
      "bridge round trip p99 of 10-trip batches (ms)": host.roundTrip.p99.toFixed(3),
    };
  } finally {
    await desktop.stop();
  }
}
