// The bridge belongs to the application's own top-level pages: a foreign frame, a foreign
// page and a new window get nothing from it. And the application keeps its own windows
// out of its screenshots.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { writeFileSync, readFileSync, existsSync, chmodSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { hostBinary, startDesktop, startHost, freePort } from "./lib/desktop.mjs";

let desktop;
let host;
let server;
let origin;
const served = [];

// What a page of another origin would try: call the host through the message handler.
const framePage = `<!doctype html><script>
  const post = (msg) => parent.postMessage(msg, "*");
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.movra;
  if (!channel) post({ frame: "no channel" });
  else channel.postMessage(JSON.stringify({ cmd: "capture_screenshot", args: {} }))
    .then((r) => post({ frame: "answered", length: String(r).length }), (e) => post({ frame: "refused", error: e.message }));
</script>`;

before(async () => {
  desktop = await startDesktop();
  // The user's default browser: a script that records what it was given.
  const opened = join(desktop.root, "opened.txt");
  const browser = join(desktop.root, "browser.sh");
  writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(browser, 0o755);
  const apps = join(desktop.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  mkdirSync(desktop.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(apps, "e2e-browser.desktop"), `[Desktop Entry]\nType=Application\nName=e2e browser\nExec=${browser} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n`);
  writeFileSync(join(desktop.env.XDG_CONFIG_HOME, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=e2e-browser.desktop\nx-scheme-handler/http=e2e-browser.desktop\n");
  desktop.env.BROWSER = browser;
  desktop.opened = opened;

  const port = await freePort();
  origin = `http://127.0.0.1:${port}`;
  server = createServer((req, res) => {
    served.push(req.url);
    res.writeHead(200, { "content-type": "text/html" }).end(req.url.startsWith("/frame") ? framePage : "<title>foreign</title>");
  });
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  host = await startHost(desktop);
});

after(async () => {
  await host?.stop();
  await desktop?.stop();
  await new Promise((resolve) => server?.close(resolve));
});

const openedInBrowser = () => (existsSync(desktop.opened) ? readFileSync(desktop.opened, "utf8").trim().split("\n") : []);

test("the bridge reports what this host can do", async () => {
  // An X11 session grabs the screen, a key binding of the desktop can run this very program
  // with an action, and the host keeps the speech sockets its own audio readers feed.
  assert.deepEqual(await host.run("arguments[0](window.__MOVRA__.capabilities)"), {
    screenshot: true,
    actionCommand: `${hostBinary} --action`,
    speechSocket: true,
  });
});

test("a foreign frame is not loaded into an application page", async () => {
  const violation = await host.run(`
    const [src, done] = arguments;
    document.addEventListener("securitypolicyviolation", (e) => done(e.violatedDirective), { once: true });
    const frame = document.createElement("iframe");
    frame.src = src;
    document.body.appendChild(frame);`, `${origin}/frame`);
  assert.match(violation, /^frame-src/);
  assert.equal(served.filter((u) => u.startsWith("/frame")).length, 0);
});

test("a frame reaching the message handler directly is refused", async () => {
  // An empty frame inside the page: it can see the handler, but has no bridge and no token.
  const result = await host.run(`
    const done = arguments[0];
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    const w = frame.contentWindow;
    const injected = w.__MOVRA__ !== undefined;
    w.webkit.messageHandlers.movra.postMessage(JSON.stringify({ cmd: "app:info", args: {} }))
      .then(() => done({ injected, answer: "answered" }), (e) => done({ injected, answer: e.message }));`);
  assert.deepEqual(result, { injected: false, answer: "host calls are only accepted from the application's own pages" });
  // The page's own bridge still works.
  assert.equal((await host.invoke("app:info")).ok, true);
});

test("a page script cannot navigate a window away from the application", async () => {
  await host.run(`location.href = arguments[0]; arguments[1]();`, `${origin}/foreign?token=x`);
  await host.waitFor(() => openedInBrowser().includes(`${origin}/foreign?token=x`), { what: "the browser to be asked" });
  assert.equal(await host.url(), "movra-app://localhost/desktop");
  assert.equal(served.filter((u) => u.startsWith("/foreign")).length, 0, "the foreign page was never loaded");
  assert.equal((await host.invoke("app:info")).ok, true);

  // Other schemes go nowhere at all.
  await host.run(`location.href = "file:///etc/passwd"; arguments[0]();`);
  // A page never opens a window of its own.
  assert.equal(await host.run(`arguments[1](window.open(arguments[0]) === null);`, `${origin}/popup`), true);
  assert.equal((await host.handles()).length, 1, "no new window was opened");
  assert.equal(served.filter((u) => u.startsWith("/popup")).length, 0);
  assert.equal(await host.url(), "movra-app://localhost/desktop");
  assert.ok(!openedInBrowser().some((u) => u.startsWith("file:")));
});

test("the application's windows are not in its own screenshot", async () => {
  // The root window painted green by the server itself: whatever the main window uncovers
  // is green at once.
  desktop.x("xsetroot", ["-solid", "#00ff00"]);
  const before = (await host.invoke("window:outer_position")).value;
  const shot = await host.invoke("capture_screenshot");
  assert.equal(shot.ok, true, shot.error);
  const jpeg = join(desktop.root, "shot.jpg");
  writeFileSync(jpeg, Buffer.from(shot.value.slice("data:image/jpeg;base64,".length), "base64"));
  // The main window is centred: the middle of the picture is where it stands.
  const pixel = desktop.x("convert", [jpeg, "-format", "%[fx:int(255*p{640,360}.r)],%[fx:int(255*p{640,360}.g)],%[fx:int(255*p{640,360}.b)]", "info:"]);
  const [r, g, b] = pixel.split(",").map(Number);
  assert.ok(g > 200 && r < 60 && b < 60, `the middle of the screenshot is ${pixel}, not the desktop behind the window`);
  // And the window is back where it was, shown again.
  await host.waitFor(async () => {
    const now = (await host.invoke("window:outer_position")).value;
    return now.x === before.x && now.y === before.y;
  }, { what: "the main window back in its place" });
  assert.equal((await host.invoke("window:is_visible")).value, true);
});
