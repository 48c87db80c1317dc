// The overlay window as the live session drives it, on the real host under Xvfb + openbox.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { startDesktop, startHost, countHostProcesses, sleep } from "./lib/desktop.mjs";

let desktop;
let host;
let main;

// The overlay clears its title, so it is found as the visible window of ours that is not
// "main".
const overlayWindowId = () => {
  const ids = (cmd) => {
    try {
      return desktop.x("xdotool", cmd).trim().split("\n").filter(Boolean);
    } catch {
      return [];
    }
  };
  const mainIds = ids(["search", "--name", "^Movra$"]);
  return ids(["search", "--onlyvisible", "--classname", "movra"]).find((id) => !mainIds.includes(id));
};

const geometry = () => {
  const id = overlayWindowId();
  const out = desktop.x("xdotool", ["getwindowgeometry", id]);
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(out);
  const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(out);
  return { id, x: +x, y: +y, width: +w, height: +h };
};

async function ok(cmd, args) {
  const r = await host.invoke(cmd, args);
  assert.equal(r.ok, true, `${cmd}: ${r.error}`);
  return r.value;
}

const overlayGeometry = async () => {
  const [size, pos] = [await ok("window:outer_size", { label: "overlay" }), await ok("window:outer_position", { label: "overlay" })];
  return { ...size, ...pos };
};

before(async () => {
  desktop = await startDesktop();
  host = await startHost(desktop);
  main = (await host.handles())[0];
});

after(async () => {
  await host?.stop();
  await desktop?.stop();
});

test("the overlay is created hidden, full size and centred in the work area", async () => {
  const monitor = await ok("window:current_monitor");
  assert.deepEqual(monitor.workArea, { x: 0, y: 0, width: 1920, height: 1080 });
  await ok("window:create", {
    label: "overlay",
    options: {
      title: " ", url: "/desktop?overlay=overlay", transparent: true, decorations: false, shadow: false,
      alwaysOnTop: true, skipTaskbar: true, contentProtected: true, resizable: false, backgroundColor: "#00000000",
      visible: false, width: 1040, height: 560, minWidth: 480, minHeight: 320, x: 440, y: 260,
    },
  });
  assert.equal(await ok("window:exists", { label: "overlay" }), true);
  assert.equal(await ok("window:is_visible", { label: "overlay" }), false);
  assert.deepEqual(await ok("window:outer_size", { label: "overlay" }), { width: 1040, height: 560 });
  // A second overlay under the same label is refused rather than replacing the first.
  assert.equal((await host.invoke("window:create", { label: "overlay", options: {} })).ok, false);
});

test("the overlay page makes itself a protected topmost tool window", async () => {
  await host.switchToPage("/desktop?overlay=overlay");
  // Once mounted, the page sizes its window to its mode: the sizes set below must come after
  // that, or the page's own start-up size may land on top of them on a slow machine.
  await host.waitFor(
    () => host.run(`const done = arguments[0]; document.querySelector("[data-overlay-root]") ? requestAnimationFrame(() => requestAnimationFrame(() => done(true))) : done(false)`),
    { what: "the overlay screen", timeout: 30000 },
  );
  assert.equal(await host.run("arguments[0](window.__MOVRA__.label)"), "overlay");
  for (let i = 0; i < 2; i++) await ok("prepare_overlay_window", { stealth: true, topmost: true });
  // X11 cannot keep a window out of captures: the flag says so honestly.
  assert.equal(await ok("capture_protection_degraded"), true);
  await ok("window:show");
  const id = await host.waitFor(() => overlayWindowId(), { what: "the overlay to map" });
  assert.match(desktop.x("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"]), /_NET_WM_WINDOW_TYPE_UTILITY/);
  const state = desktop.x("xprop", ["-id", id, "_NET_WM_STATE"]);
  assert.match(state, /_NET_WM_STATE_ABOVE/);
  assert.match(state, /_NET_WM_STATE_SKIP_TASKBAR/);
  assert.match(desktop.x("xprop", ["-id", id, "WM_NAME"]), /^WM_NAME\(\w+\) = ("")?\s*$/);
  assert.deepEqual(await overlayGeometry(), { width: 1040, height: 560, x: 440, y: 260 });
});

test("modes, the bar and restoring the exact bounds", async () => {
  await ok("window:set_min_size", { width: 200, height: 120 });
  for (const [width, height] of [[600, 420], [380, 64], [1040, 560]]) {
    await ok("window:set_size", { width, height });
    await host.waitFor(async () => (await overlayGeometry()).width === width, { what: `${width}x${height}` });
    assert.deepEqual(await ok("window:outer_size"), { width, height });
  }
  await ok("window:set_position", { x: 300, y: 200 });
  await host.waitFor(async () => (await overlayGeometry()).x === 300, { what: "the move" });
  const before = await overlayGeometry();
  await ok("window:set_size", { width: 380, height: 64 });
  await host.waitFor(async () => (await overlayGeometry()).height === 64, { what: "the bar" });
  assert.equal(geometry().height, 64);
  await ok("window:set_size", { width: before.width, height: before.height });
  await ok("window:set_position", { x: before.x, y: before.y });
  await host.waitFor(async () => (await overlayGeometry()).height === before.height, { what: "the restore" });
  assert.deepEqual(await overlayGeometry(), before);
});

test("snapping to the right and bottom edges", async () => {
  await ok("window:set_position", { x: 1920 - 1040 - 12, y: 1080 - 560 - 12 });
  await host.waitFor(async () => (await overlayGeometry()).x === 868, { what: "the snap" });
  const g = geometry();
  assert.equal(g.x, 868);
  assert.equal(g.y, 508);
});

test("click-through lets a click reach the window below", async () => {
  const armClicks = `window.__clicks = 0; document.addEventListener("mousedown", () => window.__clicks++, true); arguments[0]();`;
  await host.run(armClicks);
  await host.switchTo(main);
  await host.run(armClicks);
  // (1000, 600) lies inside both the overlay (868..1908, 508..1068) and "main" (400..1520, 200..880).
  const click = () => desktop.x("xdotool", ["mousemove", "1000", "600", "click", "1"]);
  click();
  await sleep(300);
  assert.equal(await host.run("arguments[0](window.__clicks)"), 0, "the overlay should have taken the click");

  await host.switchToPage("/desktop?overlay=overlay");
  await ok("window:set_ignore_cursor_events", { ignore: true });
  click();
  await host.switchTo(main);
  await host.waitFor(async () => (await host.run("arguments[0](window.__clicks)")) === 1, { what: "main to get the click" });
  await host.switchToPage("/desktop?overlay=overlay");
  assert.equal(await host.run("arguments[0](window.__clicks)"), 1, "only the first click reached the overlay");
  await ok("window:set_ignore_cursor_events", { ignore: false });
});

test("a transparent window shows what its page draws now, not what it drew before", async () => {
  // A translucent plate whose text changes, as the transcript's interim lines do. The
  // picture after the changes must equal a fresh window's first picture of the same page.
  const page = `document.documentElement.style.background = "transparent";
    document.body.style.cssText = "margin:0;background:transparent";
    document.body.innerHTML = '<div style="position:fixed;inset:8px;border-radius:14px;background:rgba(24,21,19,0.6);color:#fff;font:16px sans-serif;padding:16px"><p id=line></p></div>';`;
  const picture = (name) => {
    const file = join(desktop.root, `${name}.png`);
    desktop.x("import", ["-window", "root", "-crop", "400x160+100+100", "+repage", file]);
    return file;
  };
  const open = async (name) => {
    await ok("window:create", { label: name, options: { url: `/404?${name}`, transparent: true, decorations: false,
      backgroundColor: "#00000000", width: 400, height: 160, x: 100, y: 100, visible: true } });
    await host.switchToPage(`/404?${name}`);
  };
  await host.switchTo(main);
  await open("drawn");
  await host.run(`${page}
    const words = ["tell me about a type are your", "tell me about a cycle you disagreed", "an interim line, garbled"];
    let i = 0;
    const timer = setInterval(() => {
      document.getElementById("line").textContent = words[i++ % words.length];
      if (i === 30) { clearInterval(timer); document.getElementById("line").textContent = "Tell me about a time you disagreed."; arguments[0](); }
    }, 50);`);
  await sleep(600);
  const changed = picture("changed");
  await host.switchTo(main);
  await ok("window:close", { label: "drawn" });
  await open("fresh");
  await host.run(`${page} document.getElementById("line").textContent = "Tell me about a time you disagreed."; arguments[0]();`);
  await sleep(600);
  const fresh = picture("fresh");
  await host.switchTo(main);
  await ok("window:close", { label: "fresh" });
  // ImageMagick prints how many pixels differ (on stderr, and exits 1 when any do).
  const r = spawnSync("compare", ["-metric", "AE", "-fuzz", "8%", changed, fresh, "null:"], { env: desktop.env, encoding: "utf8" });
  assert.ok(Number(r.stderr) < 40, `${r.stderr} pixels differ between ${changed} and ${fresh}`);
});

test("closing from the overlay brings main back on the history screen", async () => {
  await host.switchTo(main);
  await host.run(`window.__navigate = []; window.__MOVRA__.listen("movra-desktop-navigate", (p) => window.__navigate.push(p)); arguments[0]();`);
  await ok("window:hide");
  await host.switchToPage("/desktop?overlay=overlay");
  await ok("event:emit_to", { target: "main", event: "movra-desktop-navigate", payload: { screen: "history" } });
  await ok("window:show", { label: "main" });
  await ok("window:focus", { label: "main" });
  await host.run(`window.__MOVRA__.invoke("window:close"); arguments[0]();`);
  await host.switchTo(main);
  await host.waitFor(async () => !(await ok("window:exists", { label: "overlay" })), { what: "the overlay to close" });
  assert.deepEqual(await host.run("arguments[0](window.__navigate)"), [{ screen: "history" }]);
  assert.equal(await ok("window:is_visible"), true);
  assert.equal(countHostProcesses(desktop), 1);
});

test("the process outlives main while the overlay is open, and ends with the overlay", async () => {
  await ok("window:create", { label: "overlay", options: { url: "/desktop?overlay=overlay", visible: false } });
  await ok("window:close");
  await host.switchToPage("/desktop?overlay=overlay");
  assert.deepEqual(await ok("window:labels"), ["overlay"]);
  assert.equal(countHostProcesses(desktop), 1);
  await host.run(`window.__MOVRA__.invoke("window:close"); arguments[0]();`).catch(() => {});
  await host.waitFor(() => countHostProcesses(desktop) === 0, { what: "the host to exit" });
});
