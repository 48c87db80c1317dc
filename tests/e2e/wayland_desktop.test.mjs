// The host on a real (headless) Wayland desktop: sway with XWayland, the real
// xdg-desktop-portal with its wlroots backend on a private bus. The host chooses XWayland
// for its windows, the overlay floats above the others, and its screenshot
// comes through the portal: it shows the background a Wayland client (swaybg) draws, which
// an X11 grab of XWayland cannot see, and none of the host's own windows.
import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startHost } from "./lib/desktop.mjs";
import { BACKGROUND, startWaylandDesktop, waylandMissing } from "./lib/wayland.mjs";

const missing = waylandMissing();
if (missing) console.log(`# skipped: the Wayland desktop test needs a headless sway: ${missing}`);

/** sway's windows of the XWayland kind, with whether they float above the tiled ones. */
function xwaylandWindows(desktop) {
  const tree = JSON.parse(execFileSync("swaymsg", ["-t", "get_tree", "--raw"], { env: desktop.env }).toString());
  const found = [];
  const walk = (node, floating) => {
    if (node.shell === "xwayland") found.push({ name: node.name, rect: node.rect, floating, visible: node.visible });
    for (const child of node.nodes ?? []) walk(child, floating);
    for (const child of node.floating_nodes ?? []) walk(child, true);
  };
  walk(tree, false);
  return found;
}

/** The colour of one pixel of a JPEG data URL, through ImageMagick. */
function pixel(desktop, dataUrl, x, y) {
  const file = join(desktop.root, "shot.jpg");
  writeFileSync(file, Buffer.from(dataUrl.slice(dataUrl.indexOf(",") + 1), "base64"));
  const text = execFileSync("convert", [file, "-format", `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, "info:"]).toString();
  return text.split(",").map(Number);
}
/** The overlay: our visible XWayland window that is not the main one. */
const overlayWindow = (desktop) => xwaylandWindows(desktop).find((w) => w.name !== "Movra" && w.visible);
const near = (got, want) => got.every((c, i) => Math.abs(c - want[i]) <= 24);

describe("the host on a headless sway with XWayland and the portal", { skip: missing ?? false }, () => {
  let desktop;
  let host;

  before(async () => {
    rmSync("/tmp/out.png", { force: true }); // where the wlroots backend's grim writes its picture
    desktop = await startWaylandDesktop();
    host = await startHost(desktop);
  });
  after(async () => {
    await host?.stop();
    await desktop?.stop();
  });

  test("the host runs its windows through XWayland and its log says why", async () => {
    const logs = join(desktop.env.XDG_DATA_HOME, "com.movra.assistant", "logs");
    const log = readdirSync(logs).map((f) => readFileSync(join(logs, f), "utf8")).join("\n");
    assert.match(log, /display: GDK_BACKEND=x11; Wayland session: windows run through XWayland/);
    await host.waitFor(() => xwaylandWindows(desktop).some((w) => w.name === "Movra"), { what: "the main window in sway's tree" });
  });

  test("the overlay is placed on the screen at its size and floats above the tiled windows", async () => {
    // As the launch flow opens it, on a session of its own; its page then keeps it on top.
    const error = await host.run(
      `const done = arguments[0];
       const record = { state: { session: { id: "e2e-wayland", status: "active", startTime: Date.now() }, config: { company: "Acme", jobRole: "Engineer" } }, version: 2 };
       localStorage.setItem("movra-interview-session", JSON.stringify(record));
       window.__MOVRA__.invoke("window:create", { label: "overlay", options: {
         title: " ", url: "/desktop?overlay=overlay", transparent: true, decorations: false, alwaysOnTop: true, skipTaskbar: true,
         resizable: false, backgroundColor: "#00000000", visible: true, width: 640, height: 360, x: 300, y: 200 } }).then(() => done(null), (e) => done(String(e)));`,
    );
    assert.equal(error, null);
    const overlay = await host.waitFor(() => overlayWindow(desktop), { what: "the overlay in sway's tree" });
    assert.equal(overlay.floating, true, "the overlay is tiled, below nothing");
    // Sized as asked and on the screen. Where: sway centres floating X11 windows and
    // ignores their own moves (GNOME's and KDE's compositors take them).
    assert.deepEqual([overlay.rect.width, overlay.rect.height], [640, 360]);
    assert.deepEqual([overlay.rect.x, overlay.rect.y], [(1920 - 640) / 2, (1080 - 360) / 2]);
    const main = xwaylandWindows(desktop).find((w) => w.name === "Movra");
    assert.equal(main.floating, false);
  });

  test("a screenshot through the portal shows swaybg's colour, which the X11 grab cannot see, and none of ours", async () => {
    const shot = await host.invoke("capture_screenshot");
    assert.equal(shot.ok, true, shot.error);
    assert.match(shot.value, /^data:image\/jpeg;base64,/);
    // The corner, where nothing of ours is; the middle, under the main window; and where the overlay is.
    for (const [x, y] of [[5, 5], [640, 360], [300, 200]]) {
      const got = pixel(desktop, shot.value, x, y);
      assert.ok(near(got, BACKGROUND), `pixel ${x},${y} is ${got}, not the background ${BACKGROUND}`);
    }
    // X11 sees only XWayland's own windows: its root holds no picture of the desktop.
    let x11 = null;
    try {
      const file = join(desktop.root, "x11.png");
      execFileSync("import", ["-window", "root", file], { env: desktop.env, stdio: "ignore" });
      x11 = execFileSync("convert", [file, "-format", "%[fx:int(255*p{5,5}.r)],%[fx:int(255*p{5,5}.g)],%[fx:int(255*p{5,5}.b)]", "info:"]).toString().split(",").map(Number);
    } catch {
      // the grab of XWayland's root fails outright
    }
    assert.ok(x11 === null || !near(x11, BACKGROUND), `the X11 grab saw the background: ${x11}`);
    // Our windows are back after the grab.
    await host.waitFor(() => overlayWindow(desktop), { what: "the overlay back" });
  });
});
