// A headless Wayland desktop for end-to-end tests: sway with its headless backend and
// XWayland, a background drawn by swaybg (sway starts it) in a known colour, a private session bus with the
// real xdg-desktop-portal and its wlroots backend, and the user's PipeWire. sway refuses to
// run as root, so as root the desktop runs as an unprivileged user and lets root's clients
// (the host) onto its XWayland.
import { spawn, execFileSync } from "node:child_process";
import { chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PORTAL_BINARY, lineFrom, startPortal, startSessionBus } from "./portal.mjs";
import { sleep, waitFor } from "./desktop.mjs";

const WLR_PORTAL = "/usr/libexec/xdg-desktop-portal-wlr";
const testPortal = process.env.MOVRA_TEST_PORTAL ?? new URL("../../../build/tests/e2e/movra-test-portal", import.meta.url).pathname;
const DESKTOP_USER = 65534; // nobody
/** The background swaybg draws: what a portal screenshot must show. */
export const BACKGROUND = [0xff, 0x00, 0xff];

const onPath = (program) => (process.env.PATH ?? "").split(":").some((dir) => existsSync(join(dir, program)));

/** Why a headless Wayland desktop cannot run here, or null. */
export function waylandMissing() {
  const programs = ["sway", "swaymsg", "swaybg", "Xwayland", "grim", "pipewire", "dbus-daemon", "xhost", "setpriv"].filter((p) => !onPath(p));
  for (const file of [PORTAL_BINARY, WLR_PORTAL]) if (!existsSync(file)) programs.push(file);
  return programs.length > 0 ? `not installed: ${programs.join(", ")}` : null;
}

/** Ends every process started with this runtime folder in its environment. */
async function endProcesses(runtime) {
  const tag = `XDG_RUNTIME_DIR=${runtime}`;
  const pids = readdirSync("/proc")
    .filter((d) => /^\d+$/.test(d) && Number(d) !== process.pid)
    .filter((d) => {
      try {
        return readFileSync(`/proc/${d}/environ`, "latin1").split("\0").includes(tag);
      } catch {
        return false;
      }
    })
    .map(Number);
  const signal = (sig) => pids.forEach((pid) => {
    try {
      process.kill(pid, sig);
    } catch {
      // already gone
    }
  });
  signal("SIGTERM");
  for (let i = 0; i < 100 && pids.some((pid) => existsSync(`/proc/${pid}`)); i++) await sleep(50);
  signal("SIGKILL");
}

export async function startWaylandDesktop() {
  const root = mkdtempSync(join(tmpdir(), "movra-wl-"));
  chmodSync(root, 0o755);
  const runtime = join(root, "runtime");
  mkdirSync(runtime, { mode: 0o700 });
  const asRoot = process.getuid?.() === 0;
  if (asRoot) chownSync(runtime, DESKTOP_USER, DESKTOP_USER);
  // The desktop user's programs: as root, run as that user.
  const asUser = (cmd, args) => (asRoot ? ["setpriv", [`--reuid=${DESKTOP_USER}`, `--regid=${DESKTOP_USER}`, "--clear-groups", cmd, ...args]] : [cmd, args]);

  const env = {
    ...process.env,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: join(root, "data"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_STATE_HOME: join(root, "state"),
    HOME: root,
    XDG_SESSION_TYPE: "wayland",
    WLR_BACKENDS: "headless",
    WLR_RENDERER: "pixman",
    WLR_LIBINPUT_NO_DEVICES: "1",
    MOVRA_MOCK_MEDIA: "1",
    NO_AT_BRIDGE: "1",
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const hex = BACKGROUND.map((c) => c.toString(16).padStart(2, "0")).join("");
  writeFileSync(join(root, "sway.conf"), `output HEADLESS-1 resolution 1920x1080 position 0 0\noutput * bg #${hex} solid_color\nxwayland enable\n`);
  writeFileSync(join(root, "wlr.conf"), "[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\n");
  for (const dir of ["state", "config"]) {
    mkdirSync(join(root, dir), { recursive: true });
    if (asRoot) chownSync(join(root, dir), DESKTOP_USER, DESKTOP_USER);
  }
  const start = (cmd, args, stdio = "ignore") => {
    const [c, a] = asUser(cmd, args);
    return spawn(c, a, { env, stdio });
  };

  start("sway", ["-c", join(root, "sway.conf")]);
  const named = (pattern) => readdirSync(runtime).find((f) => pattern.test(f));
  await waitFor(() => named(/^wayland-\d+$/) && named(/^sway-ipc\..*\.sock$/), { what: "sway's sockets" });
  env.WAYLAND_DISPLAY = named(/^wayland-\d+$/);
  env.SWAYSOCK = join(runtime, named(/^sway-ipc\..*\.sock$/));
  // Which X display XWayland listens on: sway's children are told.
  const displayFile = join(runtime, "display");
  execFileSync("swaymsg", ["exec", `printenv DISPLAY > ${displayFile}`], { env, stdio: "ignore" });
  const display = await waitFor(() => {
    try {
      return readFileSync(displayFile, "utf8").trim() || null;
    } catch {
      return null;
    }
  }, { what: "XWayland's display" });
  env.DISPLAY = display;
  if (asRoot) execFileSync(...asUser("xhost", ["+si:localuser:root"]), { env, stdio: "ignore" });

  await startSessionBus({ root, env }, {
    portals: {
      // Debian 12's wlroots backend refuses screen casts without a GPU (it offers
      // screencopy buffers the pixman renderer cannot fill); its Screenshot works through grim.
      "wlr.portal": "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.wlr\nInterfaces=org.freedesktop.impl.portal.Screenshot;\nUseIn=movratest\n",
      // xdg-desktop-portal 1.16 offers Screenshot only beside an Access backend (the
      // question it may ask the user): the tests' own backend answers it.
      "movratest.portal": "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.movratest\nInterfaces=org.freedesktop.impl.portal.Access;\nUseIn=movratest\n",
    },
    allowOtherUsers: asRoot,
  });
  start("pipewire", []);
  await waitFor(() => existsSync(join(runtime, "pipewire-0")), { what: "pipewire" });
  start(WLR_PORTAL, ["-r", "-c", join(root, "wlr.conf")]);
  const access = spawn(testPortal, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  await lineFrom(access, (l) => l === "ready", "the tests' portal backend");
  const desktop = {
    root,
    env,
    display,
    /** Runs a program as the desktop's user. */
    run(cmd, args) {
      return execFileSync(...asUser(cmd, args), { env }).toString();
    },
    start,
    async stop() {
      await endProcesses(runtime);
      rmSync(root, { recursive: true, force: true });
    },
  };
  await startPortal(desktop);
  return desktop;
}
