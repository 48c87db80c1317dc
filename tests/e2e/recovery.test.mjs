// The web process dies during a live session (as it does out of memory on a hostile
// document): the host reloads both windows' pages, the live session comes back from local
// storage and hears the call again, the user is told, the log says why, and a second
// launch still reaches the running client.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { launchAgain, startDesktop, startHost } from "./lib/desktop.mjs";
import { startDevstack } from "./lib/devstack.mjs";
import { openLiveOverlay } from "./lib/live.mjs";

let devstack;
let desktop;
let host;

before(async () => {
  devstack = await startDevstack();
  desktop = await startDesktop({ audio: true });
  host = await startHost(desktop);
  await openLiveOverlay(host, desktop);
});

after(async () => {
  await host?.stop();
  await desktop?.stop();
  await devstack?.stop();
});

/** The web processes started for this desktop's host. */
function webProcesses() {
  const tag = `XDG_RUNTIME_DIR=${desktop.env.XDG_RUNTIME_DIR}`;
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/comm`, "latin1").startsWith("WebKitWebProces")) continue;
      if (readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(tag)) pids.push(Number(entry));
    } catch {
      // ended while we looked
    }
  }
  return pids;
}

const log = () => readFileSync(join(desktop.env.XDG_DATA_HOME, "com.movra.assistant", "logs", "movra.log"), "utf8");
const logAfter = (mark) => log().slice(mark);

test("a web process killed during a live session: both pages come back, the session goes on and the user is told", async () => {
  // The live session runs: the overlay's page has the host capture the call.
  await host.waitFor(() => log().includes("PulseAudio loopback capture started"), { what: "the live session's capture" });
  const pids = webProcesses();
  assert.ok(pids.length > 0, "no web process found");
  const mark = log().length;
  for (const pid of pids) process.kill(pid, "SIGKILL");
  // The driver's session ends with the web process it drove: from here on the host's log
  // and the processes tell what happened.
  for (const label of ["main", "overlay"]) {
    await host.waitFor(() => logAfter(mark).includes(`the web process of window \`${label}\` crashed; reloading the page`), {
      what: `${label}'s page to be reloaded`,
    });
  }
  // What the dead page started stops with it; the reloaded overlay takes the live session
  // up again from local storage and has the call captured anew.
  await host.waitFor(() => /loopback capture stopped[\s\S]*loopback capture started/.test(logAfter(mark)), {
    what: "the live session to capture the call again",
    timeout: 30000,
  });
  // Each reloaded page asks why and shows it to the user.
  for (const label of ["main", "overlay"]) {
    await host.waitFor(() => logAfter(mark).includes(`the reloaded page of window \`${label}\` was told why it was reloaded`), {
      what: `${label}'s page to tell the user`,
      timeout: 30000,
    });
  }
  assert.ok(webProcesses().length > 0 && webProcesses().every((pid) => !pids.includes(pid)), "a new web process serves the pages");
  // A second launch is taken by the running client, not left waiting on a dead one.
  assert.equal(await launchAgain(desktop, []), 0);
});
