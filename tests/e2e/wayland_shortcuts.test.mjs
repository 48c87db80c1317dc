// The overlay's keys on a Wayland session, where no X11 grab reaches other windows: the
// real xdg-desktop-portal with a GlobalShortcuts backend of our own on a private bus binds
// them (or declines), and `movra --action` runs a shortcut's action from a command line, the
// way back out of click-through when the desktop gives no keys. The host runs on Xvfb
// through GDK's X11 backend, as it does through XWayland on a real Wayland desktop.
import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { countHostProcesses, hostBinary, startDesktop, startHost, PAGE_LOAD_MS } from "./lib/desktop.mjs";
import { lineFrom, portalMissing, startPortal, startSessionBus } from "./lib/portal.mjs";

const backendBinary = process.env.MOVRA_TEST_PORTAL ?? new URL("../../build/tests/e2e/movra-test-portal", import.meta.url).pathname;
const screens = new URL("../../build/screens/", import.meta.url).pathname;
const missing = portalMissing();
if (missing) console.log(`# skipped: Wayland shortcut tests need the desktop portal: ${missing}`);

const PORTAL_FILE = `[portal]
DBusName=org.freedesktop.impl.portal.desktop.movratest
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=movratest
`;

/** A Wayland session with the portal and our backend; `decline` makes the backend say no. */
async function waylandSession({ decline = false } = {}) {
  const desktop = await startDesktop();
  // A Wayland session's variables; the socket is never opened, GTK goes through X11.
  Object.assign(desktop.env, { WAYLAND_DISPLAY: "wayland-movra-test", XDG_SESSION_TYPE: "wayland" });
  await startSessionBus(desktop, { portals: { "movratest.portal": PORTAL_FILE } });
  const backend = spawn(backendBinary, decline ? ["--decline"] : [], { env: desktop.env, stdio: ["pipe", "pipe", "inherit"] });
  let said = "";
  backend.stdout.on("data", (d) => (said += d));
  await lineFrom(backend, (l) => l === "ready", "the shortcuts backend");
  await startPortal(desktop);
  const host = await startHost(desktop);
  const main = (await host.handles())[0];
  return {
    desktop,
    host,
    main,
    backend,
    said: () => said,
    async stop() {
      backend.stdin.end();
      await host.stop();
      await desktop.stop();
    },
  };
}

/** Opens the overlay as the launch flow does, on a session of its own. */
async function openOverlay(host) {
  await host.run(
    `const done = arguments[0];
     const record = { state: { session: { id: "e2e-wayland", status: "active", startTime: Date.now() }, config: { company: "Acme", jobRole: "Engineer" } }, version: 2 };
     localStorage.setItem("movra-interview-session", JSON.stringify(record));
     localStorage.setItem("movraLiveFlow", "1");
     window.__ready = false;
     window.__MOVRA__.listen("movra-live-overlay-ready", () => (window.__ready = true));
     window.__MOVRA__.invoke("window:create", { label: "overlay", options: {
       title: " ", url: "/desktop?overlay=overlay", transparent: true, decorations: false, alwaysOnTop: true, skipTaskbar: true,
       resizable: false, backgroundColor: "#00000000", visible: true, width: 1040, height: 560, x: 440, y: 260 } }).then(() => done(), (e) => done(String(e)));`,
  );
  await host.waitFor(() => host.run("arguments[0](window.__ready)"), { what: "the overlay's ready event", timeout: PAGE_LOAD_MS });
  await host.switchToPage("/desktop?overlay=overlay");
}

/** Finished answer turns; none while one is still being written. */
const answerTurns = (host) =>
  host.run(
    `arguments[0](document.querySelector(".ov-waiting, .ov-turn--streaming") ? -1 : document.querySelectorAll("[data-movra-answer-scroll] .ai-response-render").length)`,
  );
const runs = (host) => host.run(`arguments[0](Number(document.querySelector("[data-overlay-root]").dataset.shortcutRuns))`);

/** `movra` run once more with these arguments: its exit status and what it printed. */
function movra(env, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(hostBinary, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`movra ${args.join(" ")} did not exit`));
    }, 10000);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, output });
    });
  });
}

describe("a desktop whose portal grants the shortcuts", { skip: missing ?? false }, () => {
  let s;
  before(async () => {
    s = await waylandSession();
    await openOverlay(s.host);
  });
  after(async () => s?.stop());

  test("the keys are bound in one request with the accelerators as preferred triggers; a press answers", async () => {
    const { host, backend } = s;
    await host.waitFor(() => s.said().includes("bound <Control><Alt>a CTRL+ALT+a"), { what: "the portal to bind the answer key" });
    await host.waitFor(async () => (await runs(host)) >= 1, { what: "the overlay's registration to settle" });
    for (const line of ["bound <Control><Alt>p CTRL+ALT+p", "bound <Shift><Control><Alt>Up CTRL+ALT+SHIFT+Up", "bound <Control><Alt>minus CTRL+ALT+minus"])
      assert.ok(s.said().includes(line), `${line} in:\n${s.said()}`);
    assert.equal((await host.invoke("global_shortcut:is_registered", { accelerator: "CommandOrControl+Alt+KeyA" })).value, true);

    await host.run(`window.__keys = []; window.__MOVRA__.listen("movra://global-shortcut", (e) => window.__keys.push(e)); arguments[0]();`);
    const before = await answerTurns(host);
    backend.stdin.write("press <Control><Alt>a\n");
    const events = await host.waitFor(() => host.run("arguments[0](window.__keys.length >= 2 && window.__keys)"), { what: "the key's events" });
    assert.deepEqual(events, [
      { shortcut: "CommandOrControl+Alt+KeyA", state: "Pressed" },
      { shortcut: "CommandOrControl+Alt+KeyA", state: "Released" },
    ]);
    await host.waitFor(async () => (await answerTurns(host)) > before, { what: "the answer's turn", timeout: 30000 });
  });

  test("movra --action answer reaches the running overlay as its answer command", async () => {
    const { host, desktop } = s;
    // The overlay's flow log writes to the console: what its answer step decided.
    await host.run(`
      window.__commands = [];
      window.__MOVRA__.listen("movra-overlay-command", (c) => window.__commands.push(c));
      window.__flow = [];
      const info = console.info.bind(console);
      console.info = (...args) => {
        if (args[0] === "[movra-live-flow]") window.__flow.push(args[2].phase);
        info(...args);
      };
      arguments[0]();`);
    const hosts = countHostProcesses(desktop);
    // The overlay takes one answer request per 600 ms; the key press before was one.
    await new Promise((resolve) => setTimeout(resolve, 700));
    const { code, output } = await movra(desktop.env, ["--action", "answer"]);
    assert.equal(code, 0, output);
    const commands = await host.waitFor(() => host.run("arguments[0](window.__commands.length > 0 && window.__commands)"), { what: "the command" });
    assert.deepEqual(commands, [{ action: "answer" }]);
    // The answer step ran: nothing new was said since the last answer, so it keeps that one.
    const phases = await host.waitFor(() => host.run("arguments[0](window.__flow.length > 0 && window.__flow)"), { what: "the answer step" });
    assert.ok(phases.some((p) => p === "ui.overlay_answer_kept_same_focus" || p === "ui.overlay_get_answer"), phases.join(", "));
    assert.equal(countHostProcesses(desktop), hosts, "a second client stayed");
  });

  test("--action refuses a name it does not know, and says so when no Movra runs", async () => {
    const { desktop } = s;
    const cases = [
      [["--action", "answr"], 2, /unknown action "answr".*answer, .*click-through/],
      [["--action"], 2, /--action needs a name/],
    ];
    for (const [args, status, text] of cases) {
      const { code, output } = await movra(desktop.env, args);
      assert.equal(code, status, `${args.join(" ")}: ${output}`);
      assert.match(output, text);
    }
    // Another user session where no copy runs: no display is opened and no copy is started.
    const runtime = mkdtempSync(join(tmpdir(), "movra-norun-"));
    try {
      const env = { ...desktop.env, XDG_RUNTIME_DIR: runtime, DISPLAY: ":99999" };
      const { code, output } = await movra(env, ["--action", "answer"]);
      assert.equal(code, 1, output);
      assert.match(output, /Movra is not running/);
      assert.equal(existsSync(join(runtime, "com.movra.assistant.sock")), false, "it became the running copy");
    } finally {
      rmSync(runtime, { recursive: true, force: true });
    }
  });
});

describe("a desktop whose user declines the shortcuts", { skip: missing ?? false }, () => {
  let s;
  before(async () => {
    s = await waylandSession({ decline: true });
    await openOverlay(s.host);
  });
  after(async () => s?.stop());

  test("every key is refused, and click-through is offered only with the --action way back", async () => {
    const { host, desktop } = s;
    await host.waitFor(() => s.said().includes("declined"), { what: "the backend to decline" });
    await host.waitFor(
      async () => !(await host.invoke("global_shortcut:is_registered", { accelerator: "CommandOrControl+Alt+KeyP" })).value,
      { what: "the refusal to reach the host's registrations" },
    );
    // Click-through by the command: the guide names the command that ends it, and the
    // desktops' settings where to bind it.
    assert.equal((await movra(desktop.env, ["--action", "click-through"])).code, 0);
    const guide = await host.waitFor(
      () => host.run(`arguments[0](document.querySelector("[data-guide-commands]")?.textContent ?? null)`),
      { what: "the command guide" },
    );
    assert.match(guide, new RegExp(`${hostBinary.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")} --action click-through`));
    assert.match(guide, /GNOME.*Keyboard.*Custom Shortcuts/);
    assert.match(guide, /KDE Plasma.*Shortcuts/);
    mkdirSync(screens, { recursive: true });
    await host.run("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))");
    desktop.x("import", ["-window", "root", join(screens, "wayland-click-through-commands.png")]);
    assert.equal(await host.run(`arguments[0](!!document.querySelector("[data-click-through-refused]"))`), false);
    // The registration the switch made has settled and click-through stayed on: the command is the way back.
    assert.equal(await host.run(`arguments[0](!!document.querySelector(".ov-root--through"))`), true);
    assert.equal((await movra(desktop.env, ["--action", "click-through"])).code, 0);
    await host.waitFor(() => host.run(`arguments[0](!document.querySelector(".ov-guide"))`), { what: "click-through to end" });
  });
});
