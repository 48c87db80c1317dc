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

test("the launch URL is the rejoined movra:// argument", async () => {
  const current = await host.invoke("deep_link:get_current");
  assert.deepEqual(current.value, ["movra://auth?access_token=a%2Bb&refresh_token=r%3D"]);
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
