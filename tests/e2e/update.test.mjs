// Updating an installed Movra, as a user does: the package of this build is installed, devstack
// publishes the next release as a real package signed with its key, and "Check for updates" in
// the command palette downloads, verifies, installs it with apt-get and restarts into it. A
// tampered installer ends in "Update failed" with the old version still running.
//
// Installing must never change this machine: CTest runs the test in a mount namespace of its
// own (unshare -m), where /usr and /var are overlays whose changes live in a tmpfs that goes
// away with the test. Screenshots of the dialog land in build/screens/.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const INSTALLED = "/usr/bin/movra";
const screens = new URL("../../build/screens/", import.meta.url).pathname;
const packagePath = process.env.MOVRA_PACKAGE;
const nextBinary = process.env.MOVRA_NEXT_BINARY;
const nextVersion = process.env.MOVRA_NEXT_VERSION;

// Mounts of its own (a namespace other than an ancestor's: node --test runs the file in a child
// of its own) that reach no other namespace.
const privateMounts = (() => {
  try {
    const own = readlinkSync("/proc/self/ns/mnt");
    let entered = false;
    for (let pid = process.ppid; pid > 1 && !entered;) {
      entered = readlinkSync(`/proc/${pid}/ns/mnt`) !== own;
      const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
      pid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    }
    return entered && !/ shared:/.test(readFileSync("/proc/self/mountinfo", "utf8"));
  } catch {
    return false;
  }
})();
const skip = !privateMounts
  ? "needs a mount namespace of its own (CTest runs it under unshare -m)"
  : !packagePath || !existsSync(packagePath)
    ? `no package at ${packagePath}: ./movra package makes it`
    : process.getuid() !== 0
      ? "installs packages: needs root inside its namespace"
      : false;

let lib;
let desktop;
let devstack;
let host;
let work;

/** Overlays over /usr and /var whose upper layers live in a tmpfs: everything installed stays here. */
function privateSystem() {
  work = mkdtempSync(join(tmpdir(), "movra-update-"));
  execFileSync("mount", ["-t", "tmpfs", "movra-update", work]);
  for (const dir of ["usr", "var"]) {
    mkdirSync(join(work, "upper", dir), { recursive: true });
    mkdirSync(join(work, "work", dir), { recursive: true });
    execFileSync("mount", [
      "-t",
      "overlay",
      "overlay",
      "-o",
      `lowerdir=/${dir},upperdir=${join(work, "upper", dir)},workdir=${join(work, "work", dir)}`,
      `/${dir}`,
    ]);
  }
}

/** The next release's package: this build's package with the next release's program in it. */
function nextPackage() {
  const tree = join(work, "next");
  execFileSync("dpkg-deb", ["-R", packagePath, tree]);
  copyFileSync(nextBinary, join(tree, "usr/bin/movra"));
  execFileSync("strip", ["--strip-unneeded", join(tree, "usr/bin/movra")]);
  const control = join(tree, "DEBIAN/control");
  writeFileSync(control, readFileSync(control, "utf8").replace(/^Version: .*$/m, `Version: ${nextVersion}`));
  const files = execFileSync("find", ["usr", "-type", "f"], { cwd: tree }).toString().trim().split("\n");
  writeFileSync(join(tree, "DEBIAN/md5sums"), execFileSync("md5sum", files, { cwd: tree }));
  const deb = join(work, `movra_${nextVersion}_amd64.deb`);
  execFileSync("dpkg-deb", ["--root-owner-group", "-Zxz", "-b", tree, deb], { stdio: "ignore" });
  return deb;
}

const installedVersion = () => execFileSync("dpkg-query", ["-W", "-f=${Version}", "movra"]).toString();
const logText = () => {
  const log = join(desktop.env.XDG_DATA_HOME, "com.movra.assistant", "logs", "movra.log");
  return existsSync(log) ? readFileSync(log, "utf8") : "";
};

/** Movra processes of this desktop, with the program each one runs. */
function hostProcesses() {
  const found = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`XDG_RUNTIME_DIR=${desktop.env.XDG_RUNTIME_DIR}`)) continue;
      const exe = readlinkSync(`/proc/${pid}/exe`);
      if (exe.startsWith(INSTALLED)) found.push({ pid: Number(pid), exe });
    } catch {
      // ended while we looked
    }
  }
  return found;
}

before(async () => {
  if (skip) return;
  mkdirSync(screens, { recursive: true });
  privateSystem();
  execFileSync("dpkg", ["-i", packagePath], { stdio: "ignore" });
  process.env.MOVRA_HOST_BINARY = INSTALLED;
  lib = {
    ...(await import("./lib/desktop.mjs")),
    ...(await import("./lib/devstack.mjs")),
  };
  devstack = await lib.startDevstack();
  desktop = await lib.startDesktop();
  host = await lib.startHost(desktop);
});

after(async () => {
  await host?.stop();
  await desktop?.stop();
  await devstack?.stop();
  if (work) execFileSync("umount", ["-l", "/usr", "/var", work]);
});

const shot = (name) => desktop.x("import", ["-window", "root", join(screens, `update-${name}.png`)]);

/** Runs `body` in the workspace page with a few DOM helpers in scope. */
const page = (body) =>
  host.run(
    `const done = arguments[arguments.length - 1];
     const byText = (sel, text) => [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
     const dialog = () => document.querySelector("[role=dialog]");
     const press = (text) => { const b = [...dialog().querySelectorAll("button")].find((e) => e.textContent.trim() === text); if (!b) throw new Error("no button " + text); b.click(); };
     Promise.resolve().then(() => { ${body} }).then(done, (e) => done({ error: String(e) }));`,
  );

async function until(body, what, timeout = 30000) {
  return host.waitFor(
    async () => {
      const r = await page(body);
      if (r && typeof r === "object" && "error" in r) throw new Error(`${what}: ${r.error}`);
      return r;
    },
    { what, timeout, interval: 25 },
  );
}

const dialogTitle = () => page(`return dialog()?.querySelector(".update-dialog__title")?.textContent ?? ""`);

/** "Check for updates" from the command palette, as a user runs it. */
async function checkFromPalette() {
  await page(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true }))`);
  await until(`return !!document.querySelector("[role=option]")`, "the command palette");
  await page(`byText("[role=option]", "Check for updates").click()`);
}

const fault = (body) =>
  fetch(`${devstack.origin}/__devstack/faults`, {
    method: body ? "POST" : "DELETE",
    headers: { "content-type": "application/json" },
    body: body && JSON.stringify(body),
  });

test("the installed package updates itself to the next release; a tampered one is refused", { skip }, async () => {
  // Signed in through a movra:// link handed to the running copy.
  const session = await (
    await fetch(`${devstack.origin}/auth/v1/signup`, {
      method: "POST",
      headers: { "content-type": "application/json", apikey: devstack.anonKey },
      body: JSON.stringify({ email: `update.${Date.now()}@example.com`, password: "correct horse battery" }),
    })
  ).json();
  assert.ok(session.access_token, JSON.stringify(session));
  await lib.launchAgain(desktop, [
    `movra://auth?access_token=${encodeURIComponent(session.access_token)}&refresh_token=${encodeURIComponent(session.refresh_token)}`,
  ]);
  // The link comes unasked (no sign-in was started from the window), so the user agrees to it.
  await lib.acceptSignIn(host);
  await until(`return !!document.querySelector("[data-testid=workspace-user]")`, "the signed-in workspace");
  await until(
    `return byText(".update-footer", "v1.0.40") !== undefined || document.querySelector(".update-footer")?.textContent`,
    "the footer control",
  );
  const [running] = hostProcesses();
  assert.equal(running.exe, INSTALLED);

  // Nothing newer published yet.
  await checkFromPalette();
  await until(`return dialog()?.textContent.includes("You're up to date")`, "You're up to date");
  shot("up-to-date");
  await page(`press("Done")`);

  // The next release, tampered on the way: refused, nothing installed, this copy keeps running.
  const published = await fetch(`${devstack.origin}/__devstack/release`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ version: nextVersion, linuxPackage: nextPackage() }),
  });
  assert.equal(published.status, 200);
  await fault({ updateFault: "tampered" });
  await checkFromPalette();
  await until(`return dialog()?.textContent.includes("Update failed")`, "Update failed");
  assert.match(await page(`return dialog().textContent`), /signature does not match the downloaded file/);
  shot("error");
  assert.equal(installedVersion(), "1.0.40");
  assert.equal((await host.invoke("app:info")).value.version, "1.0.40");
  assert.deepEqual(readdirSync(join(desktop.env.HOME, ".cache", "com.movra.assistant", "updates")), []);

  // The real one, slowly enough to see each step.
  await fault();
  await fault({ delayMs: 1500 });
  await page(`press("Try again")`);
  const seen = new Set();
  await host.waitFor(
    async () => {
      const title = await dialogTitle();
      for (const [status, text] of [
        ["checking", "Checking for updates"],
        ["downloading", `Downloading v${nextVersion}`],
      ]) {
        if (title.startsWith(text) && !seen.has(status)) {
          seen.add(status);
          shot(status);
        }
      }
      return title.startsWith(`Update ready — v${nextVersion}`);
    },
    { what: "Update ready", timeout: 60000, interval: 25 },
  );
  await fault();
  assert.match(await dialogTitle(), new RegExp(`v1\\.0\\.40 → v${nextVersion.replaceAll(".", "\\.")}`));
  shot("ready");

  await page(`press("Restart to install")`);
  await host
    .waitFor(async () => (await dialogTitle().catch(() => "")).startsWith("Installing update"), {
      what: "Installing",
      timeout: 10000,
      interval: 25,
    })
    .then(() => shot("installing"))
    .catch(() => {});
  await host
    .waitFor(() => logText().includes(`movra ${nextVersion} starting`), { what: "the new version to start", timeout: 90000 })
    .catch((e) => {
      throw new Error(`${e.message}; the host's log ends with:\n${logText().slice(-3000)}`);
    });
  await host.waitFor(
    () => hostProcesses().some((p) => p.pid !== running.pid && p.exe === INSTALLED) && !hostProcesses().some((p) => p.pid === running.pid),
    {
      what: "the new process to replace the old one",
      timeout: 30000,
    },
  );
  assert.equal(installedVersion(), nextVersion);
  // The new copy's window, as it opens.
  await lib.sleep(5000);
  shot("restarted");
});
