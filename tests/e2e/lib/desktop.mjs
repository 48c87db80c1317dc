// Headless desktop for end-to-end tests: a private X server with a window manager, a
// private runtime and data directory, and WebKitWebDriver driving the real host binary.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync, rmSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createServer } from "node:net";
import { startSessionBus } from "./portal.mjs";

/**
 * How long a window of the app may take to load its page and run its first scripts. On a
 * loaded machine this is tens of seconds for any page (at a load of 38 on two cores: the
 * main page 35 s, the overlay 26 s until it said it was ready), so waits for a page to be
 * ready use this rather than a figure of their own.
 */
export const PAGE_LOAD_MS = 60000;

export const hostBinary = process.env.MOVRA_HOST_BINARY ?? new URL("../../../build/host/movra", import.meta.url).pathname;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on("error", reject);
  });
}

async function waitFor(check, { timeout = 15000, interval = 50, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

/** True while the process exists and is not a zombie waiting for its parent. */
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

/** SIGTERM, then waits for every process to end; SIGKILL after the deadline. */
async function terminate(pids, { deadline = 5000 } = {}) {
  const signal = (sig) => {
    for (const pid of pids) {
      try {
        process.kill(pid, sig);
      } catch {
        // already gone
      }
    }
  };
  signal("SIGTERM");
  const end = Date.now() + deadline;
  while (pids.some(running) && Date.now() < end) await sleep(20);
  if (!pids.some(running)) return;
  signal("SIGKILL");
  const killEnd = Date.now() + 2000;
  while (pids.some(running) && Date.now() < killEnd) await sleep(20);
}

/** Processes whose environment names this runtime folder: all started for one desktop. */
function processesWithRuntime(runtime) {
  const tag = `XDG_RUNTIME_DIR=${runtime}`;
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(tag)) pids.push(Number(entry));
    } catch {
      // ended while we looked, or not ours to read
    }
  }
  return pids;
}

/**
 * Xvfb (+ openbox), a private home for the host, and clean-up of everything started.
 * `audio` gives a private sound server: PulseAudio, or with "pipewire" PipeWire with its
 * PulseAudio server and session manager, as Debian's GNOME runs it; `microphone` adds a
 * real microphone to it (the pages then get it instead of the webview's mock devices);
 * `compositor` makes see-through windows see-through.
 */
export async function startDesktop({ windowManager = true, audio = false, microphone = false, compositor = false } = {}) {
  const root = mkdtempSync(join(tmpdir(), "movra-e2e-"));
  const runtime = join(root, "runtime");
  mkdirSync(runtime);
  chmodSync(runtime, 0o700);
  const children = [];

  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  children.push(xvfb);
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });

  const env = {
    ...process.env,
    DISPLAY: display,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: join(root, "data"),
    XDG_CONFIG_HOME: join(root, "config"),
    HOME: root,
    MOVRA_MOCK_MEDIA: "1",
    NO_AT_BRIDGE: "1",
    // An X11 session, whatever session the tests were started from.
    XDG_SESSION_TYPE: "x11",
  };
  delete env.WAYLAND_DISPLAY;
  if (audio === "pipewire") {
    await startPipeWire({ root, runtime, env, children, microphone });
  } else if (audio || microphone) {
    // A private sound server whose default output is a 48 kHz float null sink: what the
    // host captures as system audio. The microphone is a second null sink whose monitor,
    // remapped into an ordinary source (the webview ignores monitors), is the default
    // input: what is played into the sink "mic" is what the microphone hears.
    const pulseDir = join(root, "pulse");
    mkdirSync(pulseDir, { mode: 0o700 });
    Object.assign(env, { PULSE_RUNTIME_PATH: pulseDir, PULSE_STATE_PATH: pulseDir, PULSE_SERVER: `unix:${pulseDir}/native` });
    const modules = ["--load=module-null-sink sink_name=virt rate=48000 format=float32le channels=2"];
    if (microphone) {
      modules.push(
        "--load=module-null-sink sink_name=mic rate=48000 channels=1",
        "--load=module-remap-source source_name=mic_in master=mic.monitor source_properties=device.description=Microphone",
      );
      delete env.MOVRA_MOCK_MEDIA;
    }
    const pulse = spawn("pulseaudio", ["-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm", ...modules,
      "--load=module-native-protocol-unix auth-anonymous=1"], { env, stdio: "ignore" });
    children.push(pulse);
    await waitFor(() => {
      try {
        execFileSync("pactl", ["set-default-sink", "virt"], { env, stdio: "ignore" });
        if (microphone) execFileSync("pactl", ["set-default-source", "mic_in"], { env, stdio: "ignore" });
        return true;
      } catch {
        return false;
      }
    }, { what: "pulseaudio" });
  }
  if (windowManager) {
    const wm = spawn("openbox", [], { env, stdio: "ignore" });
    children.push(wm);
    await waitFor(() => {
      try {
        return execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env }).toString().includes("window id");
      } catch {
        return false;
      }
    }, { what: "openbox" });
  }

  if (compositor) {
    // Real transparency: without a compositor see-through pixels are black.
    children.push(spawn("xcompmgr", ["-n"], { env, stdio: "ignore" }));
  }

  return {
    root,
    display,
    env,
    x(cmd, args) {
      return execFileSync(cmd, args, { env }).toString();
    },
    async stop() {
      // Everything started with this desktop's environment (the driver, the host and its web
      // processes, the sound server, the window manager) ends before its folder is removed;
      // they write into it until they are gone.
      await terminate(processesWithRuntime(runtime));
      await terminate(children.reverse().map((c) => c.pid));
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/**
 * PipeWire, its session manager (which needs a session bus) and its PulseAudio server, with
 * the same devices as the PulseAudio desktop above, made through the PulseAudio server.
 */
async function startPipeWire({ root, runtime, env, children, microphone }) {
  await startSessionBus({ root, env });
  Object.assign(env, { XDG_STATE_HOME: join(root, "state"), PULSE_SERVER: `unix:${runtime}/pulse/native` });
  if (microphone) delete env.MOVRA_MOCK_MEDIA;
  for (const program of ["pipewire", "wireplumber", "pipewire-pulse"]) children.push(spawn(program, [], { env, stdio: "ignore" }));
  const pactl = (...args) => execFileSync("pactl", args, { env, stdio: ["ignore", "pipe", "ignore"] }).toString();
  await waitFor(() => {
    try {
      return pactl("info").includes("PipeWire");
    } catch {
      return false;
    }
  }, { what: "pipewire-pulse" });
  pactl("load-module", "module-null-sink", "sink_name=virt", "rate=48000", "format=float32le", "channels=2");
  if (microphone) {
    pactl("load-module", "module-null-sink", "sink_name=mic", "rate=48000", "channels=1");
    pactl("load-module", "module-remap-source", "source_name=mic_in", "master=mic.monitor", "source_properties=device.description=Microphone");
  }
  // The session manager takes a moment to see new devices before they can be the defaults.
  await waitFor(() => {
    try {
      pactl("set-default-sink", "virt");
      if (microphone) pactl("set-default-source", "mic_in");
      const info = pactl("info");
      return info.includes("Default Sink: virt") && (!microphone || info.includes("Default Source: mic_in"));
    } catch {
      return false;
    }
  }, { what: "the PipeWire devices to become the defaults" });
}

/** A WebDriver session on the host started by WebKitWebDriver in automation mode. */
export async function startHost(desktop, { args = [] } = {}) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: desktop.env, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => {
    try {
      return (await fetch(`${base}/status`)).ok;
    } catch {
      return false;
    }
  }, { what: "WebKitWebDriver" });

  const call = async (method, path, body) => {
    const res = await fetch(`${base}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };

  const created = await call("POST", "/session", {
    capabilities: {
      alwaysMatch: {
        browserName: "movra",
        "webkitgtk:browserOptions": { binary: hostBinary, args: ["--automation", ...args] },
      },
    },
  });
  const session = `/session/${created.sessionId}`;

  const host = {
    /** Runs an async function body in the page; `done(value)` is its last argument. */
    async run(body, ...values) {
      return call("POST", `${session}/execute/async`, { script: body, args: values });
    },
    /** Runs `invoke` in the page and returns {ok, value|error}. */
    async invoke(cmd, args) {
      return host.run(
        `const [cmd, args, done] = arguments;
         window.__MOVRA__.invoke(cmd, args).then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: e.message }));`,
        cmd,
        args ?? {},
      );
    },
    url: () => call("GET", `${session}/url`),
    handles: () => call("GET", `${session}/window/handles`),
    switchTo: (handle) => call("POST", `${session}/window`, { handle }),
    /** Switches to the browsing context showing a page whose URL ends with `suffix`. */
    async switchToPage(suffix) {
      return waitFor(async () => {
        for (const handle of await host.handles()) {
          await host.switchTo(handle);
          if ((await host.url()).endsWith(suffix)) return handle;
        }
        return null;
      }, { what: `a window showing ${suffix}` });
    },
    title: () => call("GET", `${session}/title`),
    waitFor,
    async stop() {
      await call("DELETE", session).catch(() => {});
      await terminate([driver.pid]);
    },
  };
  await waitFor(() => host.run("arguments[0](document.readyState === 'complete' && !!window.__MOVRA__)"), {
    what: "the main page",
    timeout: PAGE_LOAD_MS,
  });
  return host;
}

/**
 * Makes the desktop's default browser a script that records each address it is given (one a
 * line, in `desktop.opened`) and fails for an address naming "no-browser", as xdg-open does
 * where no browser is installed. Call before startHost.
 */
export function useRecordingBrowser(desktop) {
  const opened = join(desktop.root, "opened.txt");
  const browser = join(desktop.root, "browser.sh");
  writeFileSync(browser, `#!/bin/sh\ncase "$1" in *no-browser*) exit 4;; esac\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(browser, 0o755);
  const apps = join(desktop.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  mkdirSync(desktop.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(apps, "e2e-browser.desktop"), `[Desktop Entry]\nType=Application\nName=e2e browser\nExec=${browser} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n`);
  writeFileSync(join(desktop.env.XDG_CONFIG_HOME, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=e2e-browser.desktop\nx-scheme-handler/http=e2e-browser.desktop\n");
  desktop.env.BROWSER = browser;
  desktop.opened = opened;
}

/**
 * Answers yes when the workspace window asks about a sign-in it did not start (one handed
 * in as a launch URL or a deep-link event, as a user who signed in elsewhere would), the
 * driver on the main window's page.
 */
export async function acceptSignIn(host) {
  await host.waitFor(
    () =>
      host.run(`
        const dialog = document.querySelector("[role=dialog]");
        const button = dialog && [...dialog.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sign in");
        if (button) button.click();
        arguments[0](!!button);`),
    { what: "the question about the sign-in", timeout: 30000 },
  );
}

/** Runs the host binary once more, as a user would start a second copy. */
export function launchAgain(desktop, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(hostBinary, args, { env: desktop.env, stdio: "ignore" });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("the second launch did not exit"));
    }, 10000);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

/** Host processes running in this desktop (other tests may run their own). */
export function countHostProcesses(desktop) {
  let count = 0;
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0")[0];
      if (cmd !== hostBinary) continue;
      if (readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`XDG_RUNTIME_DIR=${desktop.env.XDG_RUNTIME_DIR}`)) count++;
    } catch {
      // the process ended while we looked
    }
  }
  return count;
}

export { sleep, waitFor };
