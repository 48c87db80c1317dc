// The answer engine in the real host's webview (WebKitGTK) under Xvfb, against devstack:
// the focus and context functions on a 2000-entry transcript, the first byte of an answer
// stream until its text is on the screen (watched in the X server's pixels, not timed in
// the page), and a prefetch taken over: on screen with no request sent.
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createInterface } from "node:readline";
import { buildAnswerProbe } from "../../frontend/bench/webview/build.mjs";
import { startDesktop, startHost } from "../e2e/lib/desktop.mjs";
import { startDevstack } from "../e2e/lib/devstack.mjs";

const root = new URL("../../", import.meta.url).pathname;
const build = process.env.MOVRA_BUILD_DIR ?? `${root}build`;
const SAMPLES = 20;

async function signUp(ds) {
  const res = await fetch(`${ds.origin}/auth/v1/signup`, {
    method: "POST",
    headers: { apikey: ds.anonKey, "Content-Type": "application/json" },
    body: JSON.stringify({
      email: `bench.${process.pid}.${Date.now()}@example.com`,
      password: "correct horse battery",
    }),
  });
  const body = await res.json();
  if (!body.access_token) throw new Error(`sign-up failed: ${JSON.stringify(body)}`);
  return body.access_token;
}

/** The pixel watcher on a rectangle; resolves `seen` with the epoch ms of the first green text. */
async function watchPaint(desktop, rect) {
  const child = spawn(`${build}/tests/bench/movra-paint-watch`, [rect.x, rect.y, rect.w, rect.h, 10000].map(String), {
    env: desktop.env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const lines = createInterface({ input: child.stdout });
  const next = () => new Promise((resolve) => lines.once("line", resolve));
  const first = await next();
  if (first !== "READY") throw new Error(`paint watcher: ${first}`);
  return {
    seen: next().then((line) => (line.startsWith("SEEN ") ? Number(line.slice(5)) : NaN)),
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

const percentile = (values, p) => {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] : NaN;
};
const fmt = (values) =>
  `median ${percentile(values, 0.5).toFixed(1)}, p95 ${percentile(values, 0.95).toFixed(1)}, max ${Math.max(...values).toFixed(1)}`;

async function marksWhenDone(host) {
  return host.waitFor(() => host.run("const m = window.__answerBench.marks(); arguments[0](m.done ? m : null)"), {
    timeout: 20000,
    what: "the answer to finish",
  });
}

async function measureAnswerPaint(host, desktop, rect) {
  const paint = [];
  const frame = [];
  for (let i = -1; i < SAMPLES; i++) {
    await host.run("window.__answerBench.reset().then(arguments[0])");
    const watch = await watchPaint(desktop, rect);
    try {
      await host.run(
        "window.__answerBench.ask(arguments[0]); arguments[1]()",
        `Question ${i}: what is a closure in javascript?`,
      );
      const seen = await watch.seen;
      const m = await marksWhenDone(host);
      if (i < 0) continue; // the first answer warms up the connection and the code
      paint.push(seen - m.firstByteWall);
      frame.push(m.framePerf - m.firstBytePerf);
    } finally {
      await watch.stop();
    }
  }
  return { paint, frame };
}

async function measurePlainText(host, desktop, rect) {
  const paint = [];
  for (let i = 0; i < SAMPLES; i++) {
    await host.run("window.__answerBench.reset().then(arguments[0])");
    const watch = await watchPaint(desktop, rect);
    try {
      await host.run("window.__answerBench.plainText('_Local composer').then(arguments[0])");
      const seen = await watch.seen;
      const m = await marksWhenDone(host);
      paint.push(seen - m.askedWall);
    } finally {
      await watch.stop();
    }
  }
  return paint;
}

async function measureTakeOver(host, desktop, rect, ds) {
  const question = "How would you design a url shortener for a million users?";
  await host.run("window.__answerBench.prime(arguments[0]); arguments[1]()", question);
  await host.waitFor(
    () => host.run("arguments[1](window.__answerBench.primedStatus(arguments[0]) === 'done')", question),
    {
      timeout: 20000,
      what: "the prefetch to finish",
    },
  );
  await fetch(`${ds.origin}/__devstack/answers`, { method: "DELETE" });
  await host.run("window.__answerBench.reset().then(arguments[0])");
  const watch = await watchPaint(desktop, rect);
  try {
    await host.run("window.__answerBench.takeOver(arguments[0]).then(arguments[1])", question);
    const seen = await watch.seen;
    const m = await marksWhenDone(host);
    const counts = await (await fetch(`${ds.origin}/__devstack/answers`)).json();
    return {
      toScreenMs: seen - m.askedWall,
      inStoreAtOnce: m.textBeforeReturn,
      answerRequests: counts.requests.answer,
    };
  } finally {
    await watch.stop();
  }
}

export async function benchAnswers() {
  const probe = await buildAnswerProbe();
  const desktop = await startDesktop();
  // On the service origin the client is built for: the page's connect-src allows no other.
  const ds = await startDevstack();
  let host;
  try {
    const token = await signUp(ds);
    host = await startHost(desktop);
    // The probe's script is the WebDriver script itself: the page's policy allows no eval.
    await host.run(`${probe}\nwindow.__answerBench.mount(arguments[0], arguments[1]); arguments[2]();`, ds.origin, token);
    await host.waitFor(() => host.run("arguments[0](window.__answerBench.ready())"), { what: "the probe to mount" });
    const focus = await host.run("arguments[0](window.__answerBench.focusAndContext())");
    // Where the first line of the answer text is drawn, in screen pixels.
    const view = await host.run("arguments[0]({ x: window.screenX, y: window.screenY })");
    const rect = { x: view.x + 24, y: view.y + 24, w: 480, h: 56 };
    const answer = await measureAnswerPaint(host, desktop, rect);
    const screens = `${build}/screens`;
    mkdirSync(screens, { recursive: true });
    desktop.x("import", ["-window", "root", `${screens}/answer-bench.png`]);
    const takeOver = await measureTakeOver(host, desktop, rect, ds);
    const floor = await measurePlainText(host, desktop, rect);

    const figures = {};
    for (const [name, t] of Object.entries(focus)) {
      figures[`webview ${name} per call (ms, p95 target <= 1)`] =
        `p50 ${t.p50.toFixed(3)}, p95 ${t.p95.toFixed(3)}, max ${t.max.toFixed(3)}`;
    }
    figures["first byte -> text on screen (ms, target <= 50)"] = fmt(answer.paint);
    figures["first byte -> frame after commit, in page (ms)"] = fmt(answer.frame);
    figures["platform floor: text set in the DOM -> on screen (ms)"] = fmt(floor);
    figures["take-over: request -> text on screen (ms)"] = takeOver.toScreenMs.toFixed(1);
    figures["take-over: text in the store before the call returns"] = String(takeOver.inStoreAtOnce);
    figures["take-over: answer requests sent"] = String(takeOver.answerRequests);
    return figures;
  } finally {
    await host?.stop();
    await ds.stop();
    await desktop.stop();
  }
}

if (process.argv[1] && new URL(import.meta.url).pathname === process.argv[1]) {
  for (const [k, v] of Object.entries(await benchAnswers())) console.log(`${k.padEnd(60)} ${v}`);
}
