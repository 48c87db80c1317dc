// The real host under Xvfb with openbox, driven through WebKitWebDriver.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { startDesktop, startHost, launchAgain, countHostProcesses, sleep, useRecordingBrowser } from "./lib/desktop.mjs";

let desktop;
let host;

before(async () => {
  desktop = await startDesktop({ audio: true });
  // The user's default browser for this desktop: a script that records what it was given.
  useRecordingBrowser(desktop);
  host = await startHost(desktop);
});

after(async () => {
  await host?.stop();
  await desktop?.stop();
});

test("the main window loads /desktop from the asset table", async () => {
  assert.equal(await host.url(), "movra-app://localhost/desktop");
  assert.equal(await host.title(), "Movra");
  const label = await host.run("arguments[0](window.__MOVRA__.label)");
  assert.equal(label, "main");
  const info = await host.invoke("app:info");
  assert.deepEqual(info.value, { name: "movra", version: "1.0.40", identifier: "com.movra.assistant" });
});

test("the main window is 1120x680, centred and frameless", async () => {
  const size = await host.invoke("window:outer_size");
  assert.deepEqual(size.value, { width: 1120, height: 680 });
  const id = desktop.x("xdotool", ["search", "--name", "^Movra$"]).trim().split("\n").at(-1);
  const geometry = desktop.x("xdotool", ["getwindowgeometry", id]);
  assert.match(geometry, /Geometry: 1120x680/);
  assert.match(geometry, /Position: 400,200/);
  // openbox reports the frame it drew around a window; an undecorated one has none.
  assert.match(desktop.x("xprop", ["-id", id, "_NET_FRAME_EXTENTS"]), /= 0, 0, 0, 0/);
  // The user cannot make it smaller than its start size.
  assert.match(desktop.x("xprop", ["-id", id, "WM_NORMAL_HINTS"]), /minimum size: 1120 by 680/);
});

test("a page invokes a command and receives an event", async () => {
  const payload = await host.run(`
    const done = arguments[0];
    const off = window.__MOVRA__.listen("e2e-ping", (p) => { off(); done(p); });
    window.__MOVRA__.invoke("event:emit", { event: "e2e-ping", payload: { n: 1, text: "héllo" } });`);
  assert.deepEqual(payload, { n: 1, text: "héllo" });
});

test("bad calls get errors and the host keeps answering", async () => {
  const cases = [
    ["no_such_command", {}, /command `no_such_command` not found/],
    ["set_macos_dock_visible", {}, /missing required argument `visible`/],
    ["set_macos_dock_visible", { visible: "yes" }, /invalid argument `visible`: expected a boolean/],
    ["window:show", { label: "nope" }, /window not found: nope/],
    ["window:set_max_size", {}, /not allowed/],
    ["window:start_resize_dragging", { direction: "up" }, /invalid argument `direction`/],
    ["opener:open_url", { url: "file:///etc/passwd" }, /only http, https, mailto and tel/],
  ];
  for (const [cmd, args, error] of cases) {
    const r = await host.invoke(cmd, args);
    assert.equal(r.ok, false, cmd);
    assert.match(r.error, error);
  }
  const garbage = await host.run(`
    const done = arguments[0];
    window.webkit.messageHandlers.movra.postMessage("{not json").then(() => done("answered"), (e) => done(e.message));`);
  assert.equal(garbage, "malformed bridge message");
  assert.equal((await host.invoke("set_macos_dock_visible", { visible: false })).ok, true);
});

test("a _blank link opens in the system browser and the page stays", async () => {
  await host.run(`
    const a = document.createElement("a");
    a.href = "https://example.com/help?x=1"; a.target = "_blank"; a.id = "e2e-link"; a.textContent = "help";
    document.body.appendChild(a); a.click(); arguments[0]();`);
  await host.waitFor(() => existsSync(desktop.opened), { what: "the browser to be asked" });
  assert.equal(readFileSync(desktop.opened, "utf8").trim(), "https://example.com/help?x=1");
  assert.equal(await host.url(), "movra-app://localhost/desktop");
});

test("opening an address reports whether a browser took it", async () => {
  assert.deepEqual(await host.invoke("opener:open_url", { url: "https://example.com/opened" }), { ok: true, value: null });
  assert.match(readFileSync(desktop.opened, "utf8"), /https:\/\/example.com\/opened/);
  const failed = await host.invoke("opener:open_url", { url: "https://example.com/no-browser" });
  assert.equal(failed.ok, false);
  assert.match(failed.error, /^xdg-open: no application could open the address/);
});

test("a second launch hands over its movra:// URL and leaves one process", async () => {
  await host.run(`
    window.__got = [];
    window.__MOVRA__.listen("deep-link-url", (url) => window.__got.push(url));
    arguments[0]();`);
  await host.invoke("window:minimize");
  const code = await launchAgain(desktop, ["movra://auth?access_token=a%2Bb", "refresh_token=r%3D", "--ignored", "x=1"]);
  assert.equal(code, 0);
  const got = await host.waitFor(
    async () => {
      const g = await host.run("arguments[0](window.__got)");
      return g.length >= 2 && g;
    },
    { what: "two deep-link-url events" },
  );
  await sleep(200);
  assert.deepEqual(await host.run("arguments[0](window.__got)"), [
    "movra://auth?access_token=a%2Bb&refresh_token=r%3D",
    "movra://auth?access_token=a%2Bb&refresh_token=r%3D",
  ]);
  assert.equal(got.length, 2);
  assert.equal(countHostProcesses(desktop), 1);
  assert.equal((await host.invoke("window:is_minimized")).value, false);

  // Without a URL the second launch only brings the window back.
  await host.invoke("window:hide");
  assert.equal(await launchAgain(desktop, []), 0);
  await host.waitFor(async () => (await host.invoke("window:is_visible")).value, { what: "main to be shown" });
  assert.equal(countHostProcesses(desktop), 1);
});

test("a second launch with hundreds of arguments is handled", async () => {
  const args = Array.from({ length: 400 }, (_, i) => `--flag-${i}`);
  assert.equal(await launchAgain(desktop, args), 0);
  assert.equal((await host.invoke("app:info")).ok, true);
  assert.equal(countHostProcesses(desktop), 1);
});

test("capture commands: permissions, screenshot and system audio reach the page", async () => {
  for (const cmd of ["check_microphone_permission", "request_microphone_permission", "check_screen_recording_permission",
    "request_screen_recording_permission"])
    assert.deepEqual((await host.invoke(cmd)).value, { state: "granted" }, cmd);
  const settings = await host.invoke("open_permission_settings", { kind: "camera" });
  assert.equal(settings.error, "unknown permission kind: camera");

  const shot = await host.invoke("capture_screenshot");
  assert.equal(shot.ok, true, shot.error);
  assert.match(shot.value, /^data:image\/jpeg;base64,\/9j\//);

  // Wait for the first (silent) read to pass before playing: an idle sink starts late.
  await host.run(`
    window.__chunks = [];
    window.__MOVRA__.listen("loopback-audio", (p) => window.__chunks.push(p));
    arguments[0]();`);
  assert.equal((await host.invoke("start_system_audio_capture")).ok, true);
  const wav = join(desktop.root, "question.wav");
  desktop.x("espeak-ng", ["-w", wav, "Tell me about a time you disagreed with your manager."]);
  await sleep(2000);
  desktop.x("paplay", [wav]);
  const chunks = await host.waitFor(async () => {
    const c = await host.run("arguments[0](window.__chunks.length)");
    return c >= 10 && c;
  }, { what: "loopback chunks in the page" });
  assert.ok(chunks >= 10);
  const first = await host.run("arguments[0](window.__chunks[0])");
  assert.equal(typeof first, "string");
  assert.equal(Buffer.from(first, "base64").length, 1280, "640 samples of 16-bit PCM");
  assert.equal((await host.invoke("stop_system_audio_capture")).ok, true);
  await sleep(300);
  const settled = await host.run("arguments[0](window.__chunks.length)");
  await sleep(500);
  assert.equal(await host.run("arguments[0](window.__chunks.length)"), settled, "no chunks after stop");
});

test("absurd window values are kept to the display and a bad colour is refused with a clear error", async () => {
  const before = await host.invoke("window:outer_size");
  for (const [cmd, args] of [
    ["window:set_size", { width: 1e9, height: -400 }],
    ["window:set_position", { x: 1e15, y: -1e15 }],
  ]) assert.equal((await host.invoke(cmd, args)).ok, true, cmd);
  const size = await host.waitFor(async () => {
    const s = (await host.invoke("window:outer_size")).value;
    return s.width !== before.value.width && s;
  }, { what: "the new size" });
  // The 1920x1080 screen: no wider than it, and at least a pixel high.
  assert.ok(size.width <= 1920 && size.height >= 1, JSON.stringify(size));
  const at = await host.waitFor(async () => {
    const p = (await host.invoke("window:outer_position")).value;
    return p.x + size.width <= 1920 && p.y >= 0 && p;
  }, { what: "the window to stay on the screen" });
  assert.ok(at.x >= 0 && at.y + size.height <= 1080, JSON.stringify(at));

  const bad = await host.invoke("window:create", { label: "colour", options: { url: "/desktop", backgroundColor: "#zzzzzz" } });
  assert.deepEqual(bad, { ok: false, error: "command `window:create` invalid argument `options.backgroundColor`: expected #rrggbbaa" });
  assert.equal((await host.invoke("window:exists", { label: "colour" })).value, false);
  const badSet = await host.invoke("window:set_background_color", { color: "#zzzzzz" });
  assert.equal(badSet.ok, false);
  assert.match(badSet.error, /expected #rrggbbaa/);

  assert.equal((await host.invoke("window:set_size", before.value)).ok, true);
  assert.equal((await host.invoke("window:center")).ok, true);
});
