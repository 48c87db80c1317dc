// A Wayland session's desktop services for end-to-end tests: a private D-Bus session bus
// and the real xdg-desktop-portal on it, with portal backends the test picks. Everything
// runs with the desktop's environment, so the desktop's stop() ends it.
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const PORTAL_BINARY = "/usr/libexec/xdg-desktop-portal";

/** Why these tests cannot run here, or null. */
export function portalMissing() {
  if (!existsSync(PORTAL_BINARY)) return `${PORTAL_BINARY} is not installed (package xdg-desktop-portal)`;
  for (const dir of (process.env.PATH ?? "").split(":")) if (existsSync(join(dir, "dbus-daemon"))) return null;
  return "dbus-daemon is not installed (package dbus)";
}

/** Resolves with the first line of `child`'s output that `match` accepts. */
export function lineFrom(child, match, what, timeout = 20000) {
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}; it said: ${text.slice(-2000)}`)), timeout);
    const onData = (d) => {
      text += d;
      for (const line of text.split("\n")) {
        if (match(line)) {
          clearTimeout(timer);
          child.stdout?.off("data", onData);
          child.stderr?.off("data", onData);
          resolve(line);
          return;
        }
      }
    };
    child.stdout?.on("data", onData);
    child.stderr?.on("data", onData);
    child.on("exit", (code) => reject(new Error(`${what}: the process ended with ${code}: ${text.slice(-2000)}`)));
  });
}

/**
 * A private session bus with no service activation (nothing starts behind the test's back),
 * recorded in desktop.env, and the portal's configuration: its .portal files come from
 * `portals` ({file name: text}) and are chosen for XDG_CURRENT_DESKTOP `desktopName`.
 * `desktop` needs only its root folder and environment; `allowOtherUsers` lets in the
 * clients of a desktop that runs as another user.
 */
export async function startSessionBus(desktop, { portals = {}, desktopName = "movratest", allowOtherUsers = false } = {}) {
  const dir = join(desktop.root, "dbus");
  mkdirSync(join(dir, "portals"), { recursive: true });
  const socket = join(dir, "bus");
  writeFileSync(
    join(dir, "bus.conf"),
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=${socket}</listen><auth>EXTERNAL</auth>
<policy context="default">${allowOtherUsers ? '<allow user="*"/>' : ""}<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`,
  );
  for (const [name, text] of Object.entries(portals)) writeFileSync(join(dir, "portals", name), text);
  const bus = spawn("dbus-daemon", [`--config-file=${join(dir, "bus.conf")}`, "--nofork", "--print-address"], {
    env: desktop.env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  await lineFrom(bus, (l) => l.startsWith("unix:"), "dbus-daemon");
  if (allowOtherUsers) chmodSync(socket, 0o777);
  Object.assign(desktop.env, {
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${socket}`,
    XDG_DESKTOP_PORTAL_DIR: join(dir, "portals"),
    XDG_CURRENT_DESKTOP: desktopName,
  });
  return bus;
}

/** The real portal frontend on the desktop's bus; resolves once it owns its name. */
export async function startPortal(desktop) {
  const portal = spawn(PORTAL_BINARY, ["--verbose", "--replace"], { env: desktop.env, stdio: ["ignore", "pipe", "pipe"] });
  await lineFrom(portal, (l) => l.includes("org.freedesktop.portal.Desktop acquired"), "xdg-desktop-portal");
  return portal;
}
