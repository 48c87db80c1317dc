// Started by the movra:// scheme with no copy running: the URL becomes the launch URL, and
// every start registers the scheme for the user.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { startDesktop, startHost, hostBinary } from "./lib/desktop.mjs";

let desktop;
let host;

before(async () => {
  desktop = await startDesktop({ windowManager: false });
  host = await startHost(desktop, { args: ["movra://auth?access_token=a%2Bb", "refresh_token=r%3D", "-psn_0"] });
});

after(async () => {
  await host?.stop();
  await desktop?.stop();
});

test("the launch URL is handed to the main page once", async () => {
  // The page asks for it as it starts (the rejoining of its pieces is unit-tested); the host
  // logs who took it, never the URL's query.
  const log = join(desktop.env.XDG_DATA_HOME, "com.movra.assistant", "logs", "movra.log");
  await host.waitFor(() => existsSync(log) && readFileSync(log, "utf8").includes("launch URL handed to `main`"), {
    what: "the main page to take the launch URL",
  });
  assert.doesNotMatch(readFileSync(log, "utf8"), /access_token=|a%2Bb/);
  // A window that asks later (the overlay) finds nothing to sign in with again.
  const again = await host.invoke("deep_link:get_current");
  assert.equal(again.value, null);
});

test("movra:// is registered to this executable for the user", async () => {
  const entry = join(desktop.env.XDG_DATA_HOME, "applications", "com.movra.assistant.desktop");
  await host.waitFor(() => existsSync(entry), { what: "the desktop entry" });
  const text = readFileSync(entry, "utf8");
  assert.match(text, /^MimeType=x-scheme-handler\/movra;$/m);
  assert.ok(text.includes(`Exec="${hostBinary}" %u`), text);
  await host.waitFor(
    () => desktop.x("xdg-mime", ["query", "default", "x-scheme-handler/movra"]).trim() === "com.movra.assistant.desktop",
    { what: "xdg-mime to name the entry" },
  );
});
