// The overlay's system-wide shortcuts on the real host under Xvfb + openbox: a key pressed
// while another window has the focus reaches the overlay, an accelerator another X client
// holds falls back to its next candidate, and closing the overlay lets go of every grab.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { startDesktop, startHost, PAGE_LOAD_MS } from "./lib/desktop.mjs";

const grabber = process.env.MOVRA_X_GRAB ?? new URL("../../build/tests/e2e/movra-x-grab", import.meta.url).pathname;

let desktop;
let host;
let main;
let holder; // another X client holding Ctrl+Alt+Shift+Up, as a desktop tool might

/**
 * Another X client grabbing key combinations; resolves with what it says ("held" or
 * "taken …") and a function that lets go of its grabs and waits for it to end.
 */
function grab(...keys) {
  const child = spawn(grabber, keys, { env: desktop.env, stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return new Promise((resolve, reject) => {
    let out = "";
    child.on("error", reject);
    child.stdout.on("data", (d) => {
      out += d;
      if (!out.includes("\n")) return;
      resolve({
        said: out.trim(),
        release: async () => {
          child.stdin.end();
          await exited;
        },
      });
    });
    exited.then((code) => reject(new Error(`movra-x-grab exited with ${code}: ${out}`)));
  });
}

const inOverlay = () => host.switchToPage("/desktop?overlay=overlay");
const inMain = () => host.switchTo(main);
const registered = async (accelerator) => {
  const r = await host.invoke("global_shortcut:is_registered", { accelerator });
  assert.equal(r.ok, true, r.error);
  return r.value;
};

before(async () => {
  desktop = await startDesktop();
  holder = await grab("ctrl+alt+shift+Up");
  assert.equal(holder.said, "held");
  host = await startHost(desktop);
  main = (await host.handles())[0];
  // The overlay as the launch flow opens it, on a session of its own (no service here).
  await host.run(
    `const done = arguments[0];
     const record = { state: { session: { id: "e2e-keys", status: "active", startTime: Date.now() }, config: { company: "Acme", jobRole: "Engineer" } }, version: 2 };
     localStorage.setItem("movra-interview-session", JSON.stringify(record));
     window.__ready = false;
     window.__MOVRA__.listen("movra-live-overlay-ready", () => (window.__ready = true));
     window.__MOVRA__.invoke("window:create", { label: "overlay", options: {
       title: " ", url: "/desktop?overlay=overlay", transparent: true, decorations: false, alwaysOnTop: true, skipTaskbar: true,
       resizable: false, backgroundColor: "#00000000", visible: false, width: 1040, height: 560, x: 440, y: 260 } }).then(() => done(), (e) => done(String(e)));`,
  );
  await host.waitFor(() => host.run("arguments[0](window.__ready)"), { what: "the overlay's ready event", timeout: PAGE_LOAD_MS });
  // Registered by the overlay's first scripts, which run as slowly as its page loads.
  await host.waitFor(() => registered("CommandOrControl+Alt+KeyA"), { what: "the overlay's shortcuts", timeout: PAGE_LOAD_MS });
});

after(async () => {
  await holder?.release();
  await host?.stop();
  await desktop?.stop();
});

test("Ctrl+Alt+A pressed while another window has the focus reaches the overlay as the answer command", async () => {
  await inOverlay();
  await host.run(`window.__keys = []; window.__MOVRA__.listen("movra://global-shortcut", (e) => window.__keys.push(e)); arguments[0]();`);
  await inMain();
  await host.run(`window.__typed = []; addEventListener("keydown", (e) => window.__typed.push(e.code), true); arguments[0]();`);
  assert.equal((await host.invoke("window:focus")).ok, true);
  await host.waitFor(() => host.run("arguments[0](document.hasFocus())"), { what: "main to have the focus" });

  desktop.x("xdotool", ["key", "ctrl+alt+a"]);
  await inOverlay();
  const events = await host.waitFor(() => host.run("arguments[0](window.__keys.length >= 2 && window.__keys)"), { what: "the shortcut's events" });
  assert.deepEqual(events, [
    { shortcut: "CommandOrControl+Alt+KeyA", state: "Pressed" },
    { shortcut: "CommandOrControl+Alt+KeyA", state: "Released" },
  ]);
  // The answer command ran: a turn is drawn (with no service reachable, its fixed answer text).
  const answer = await host.waitFor(
    () => host.run(`const r = document.querySelector("[data-movra-answer-scroll] .ai-response-render"); arguments[0](r && !document.querySelector(".ov-waiting, .ov-turn--streaming") ? r.innerText : null)`),
    { what: "the answer's turn", timeout: 30000 },
  );
  assert.ok(answer.trim().length > 0);
  await inMain();
  assert.equal((await host.run("arguments[0](window.__typed)")).includes("KeyA"), false, "the focused window saw the grabbed key");
});

test("an accelerator held by another X client falls back to its next candidate; the rest register", async () => {
  const cases = [
    ["Control+Alt+Shift+ArrowUp", false], // held by the other client above
    ["Control+Alt+Shift+KeyU", true], // its fall-back
    ["Control+Alt+Shift+ArrowDown", true],
    ["Control+Alt+Shift+KeyI", false], // a fall-back is only taken when needed
    ["CommandOrControl+Alt+ArrowLeft", false], // openbox's own desktop switching: fails alone
    ["CommandOrControl+Alt+KeyS", true],
    ["CommandOrControl+Alt+Digit4", true],
    ["CommandOrControl+Alt+Minus", true],
    ["CommandOrControl+Alt+Equal", true],
  ];
  await inMain();
  for (const [accelerator, want] of cases) assert.equal(await registered(accelerator), want, accelerator);

  // Ctrl+Alt+P switches click-through on; its guide shows the fall-back that was chosen.
  await inOverlay();
  const runs = () => host.run(`arguments[0](Number(document.querySelector("[data-overlay-root]").dataset.shortcutRuns))`);
  const before = await runs();
  desktop.x("xdotool", ["key", "ctrl+alt+p"]);
  const guide = await host.waitFor(() => host.run(`arguments[0](document.querySelector(".ov-guide")?.textContent ?? null)`), { what: "the click-through guide" });
  assert.match(guide, /Ctrl\s*\+?\s*Alt\s*\+?\s*Shift\s*\+?\s*U/);
  assert.doesNotMatch(guide, /Shift\s*\+?\s*Up/);
  // Switching it on registers the table again; once that has settled, the same key is the way back.
  await host.waitFor(async () => (await runs()) > before, { what: "the shortcuts registered again" });
  desktop.x("xdotool", ["key", "ctrl+alt+p"]);
  await host.waitFor(() => host.run(`arguments[0](!document.querySelector(".ov-guide"))`), { what: "click-through to end" });
});

test("the host's register operation: one or more, all or none, owned by the registering window", async () => {
  await inMain();
  const cases = [
    [{ accelerators: ["Control+Alt+KeyQ", "CommandOrControl+Alt+KeyA"] }, /CommandOrControl\+Alt\+KeyA: already registered/], // the overlay's
    [{ accelerators: ["Control+Alt+KeyQ", "Ctrl+Alt+KeyA"] }, /Ctrl\+Alt\+KeyA: already registered/], // the same keys
    [{ accelerators: ["Control+Alt+KeyQ", "Ctrl+Banana"] }, /Ctrl\+Banana: not an accelerator/],
    // A bare or Shift-only key would read what the user types in other programs.
    [{ accelerators: ["Control+Alt+KeyQ", "KeyE"] }, /KeyE: needs Ctrl, Alt or Super, or a function key/],
    [{ accelerators: ["Shift+KeyE"] }, /Shift\+KeyE: needs Ctrl, Alt or Super, or a function key/],
    [{ accelerators: ["Control+Alt+ArrowRight"] }, /Control\+Alt\+ArrowRight: taken by another program/], // openbox's
    [{ accelerators: [] }, /accelerators/],
    [{ accelerators: "Control+Alt+KeyQ" }, /accelerators/],
  ];
  for (const [args, error] of cases) {
    const r = await host.invoke("global_shortcut:register", args);
    assert.equal(r.ok, false, JSON.stringify(args));
    assert.match(r.error, error);
    assert.equal(await registered("Control+Alt+KeyQ"), false, `${JSON.stringify(args)} left a grab behind`);
  }
  // Another window's accelerators are not this window's to release.
  await host.invoke("global_shortcut:unregister", { accelerators: ["CommandOrControl+Alt+KeyA"] });
  await host.invoke("global_shortcut:unregister_all");
  assert.equal(await registered("CommandOrControl+Alt+KeyA"), true);

  const both = ["Control+Alt+KeyQ", "Control+Alt+KeyW"];
  assert.equal((await host.invoke("global_shortcut:register", { accelerators: both })).ok, true);
  const held = await grab("ctrl+alt+q");
  await held.release();
  assert.equal(held.said, "taken ctrl+alt+q");
  await host.invoke("global_shortcut:unregister_all");
  for (const accelerator of both) assert.equal(await registered(accelerator), false);
  const free = await grab("ctrl+alt+q", "ctrl+alt+w");
  await free.release();
  assert.equal(free.said, "held");
});

test("a page's grabs end with it: a reload of the page lets go of them", async () => {
  await inMain();
  assert.equal((await host.invoke("global_shortcut:register", { accelerators: ["Control+Alt+KeyQ"] })).ok, true);
  // The old page stays complete until the reload replaces it: wait for the new one.
  await host.run("window.__beforeReload = true; location.reload(); arguments[0]()");
  await host.waitFor(
    () => host.run("arguments[0](document.readyState === 'complete' && !!window.__MOVRA__ && !window.__beforeReload)").catch(() => false),
    { what: "the reloaded page" },
  );
  assert.equal(await registered("Control+Alt+KeyQ"), false, "the grab outlived its page");
  // The overlay's own grabs stay: its page is still there.
  assert.equal(await registered("CommandOrControl+Alt+KeyA"), true);
});

test("closing the overlay lets go of every grab", async () => {
  await inMain();
  assert.equal((await host.invoke("window:close", { label: "overlay" })).ok, true);
  await host.waitFor(async () => !(await host.invoke("window:exists", { label: "overlay" })).value, { what: "the overlay to close" });
  for (const accelerator of ["CommandOrControl+Alt+KeyA", "Control+Alt+Shift+KeyU", "CommandOrControl+Alt+KeyP"]) {
    assert.equal(await registered(accelerator), false, accelerator);
  }
  const free = await grab("ctrl+alt+a", "ctrl+alt+shift+u", "ctrl+alt+p", "ctrl+alt+4", "ctrl+alt+minus");
  await free.release();
  assert.equal(free.said, "held");
});
