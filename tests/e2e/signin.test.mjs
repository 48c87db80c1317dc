// The whole desktop sign-in: the workspace window's "Continue in browser", devstack's web
// sign-in in the system browser (Chromium), the success page's sealed post to the running
// host's handoff server, the deep link in the page. First with another user's program
// squatting the handoff port, then with the port free again.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "../../frontend/node_modules/playwright-core/index.mjs";
import { startDesktop, startHost, useRecordingBrowser } from "./lib/desktop.mjs";
import { startDevstack } from "./lib/devstack.mjs";

const HANDOFF_PORT = 14201;
const screens = new URL("../../build/screens/", import.meta.url).pathname;
const OTHER_USER = 65534; // nobody

let desktop;
let host;
let devstack;
let browser;
let squatter;

/**
 * Another local user's program on the handoff port, started before the client: it keeps
 * every request it gets and answers each as the client would have ("OK" with the CORS
 * headers), hoping the page takes that for success.
 */
function startSquatter() {
  const script = `
    const http = require("node:http");
    const cors = { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Methods": "POST, OPTIONS",
      "Access-Control-Allow-Headers": "Content-Type", "Access-Control-Allow-Private-Network": "true" };
    http.createServer((req, res) => {
      let body = "";
      req.on("data", (d) => (body += d));
      req.on("end", () => {
        if (req.method === "POST") process.stdout.write(JSON.stringify({ url: req.url, body }) + "\\n");
        res.writeHead(req.method === "OPTIONS" ? 204 : 200, cors);
        res.end(req.method === "OPTIONS" ? "" : "OK");
      });
    }).listen(${HANDOFF_PORT}, "127.0.0.1", () => process.stdout.write("LISTENING\\n"));`;
  const child = spawn(process.execPath, ["-e", script], { uid: OTHER_USER, gid: OTHER_USER, stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  const listening = new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("LISTENING")) resolve();
    });
    child.on("exit", (code) => reject(new Error(`the squatter exited with ${code}`)));
  });
  return {
    listening,
    received: () => out.split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l)),
    async stop() {
      child.kill("SIGKILL");
      await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.on("exit", r)));
    },
  };
}

before(async () => {
  if (process.getuid() === 0) {
    squatter = startSquatter();
    await squatter.listening;
  }
  devstack = await startDevstack();
  desktop = await startDesktop();
  useRecordingBrowser(desktop);
  host = await startHost(desktop);
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  await host.run(`
    window.__links = [];
    window.__MOVRA__.listen("deep-link-url", (url) => window.__links.push(url));
    arguments[0]();`);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await desktop?.stop();
  await devstack?.stop();
  await squatter?.stop();
});

const text = (selector) => host.run(`arguments[0](document.querySelector(${JSON.stringify(selector)})?.textContent ?? "")`);
const opened = () => (existsSync(desktop.opened) ? readFileSync(desktop.opened, "utf8").trim().split("\n") : []);

/** Clicks "Continue in browser" and answers the address the client gave the browser. */
async function continueInBrowser() {
  const before = opened().length;
  await host.run(`
    [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Continue in browser")).click();
    arguments[0]();`);
  const address = await host.waitFor(() => opened().length > before && opened().at(-1), { what: "the browser to be opened" });
  return new URL(address);
}

/** Signs in on devstack's page at the client's address; answers the page once its outcome shows. */
async function signInInBrowser(address, email) {
  const page = await browser.newPage();
  await page.goto(`${devstack.origin}${address.pathname}${address.search}`);
  await page.fill("#email", email);
  await page.fill("#password", "correct horse battery");
  await page.click("button[type=submit]");
  await page.waitForURL(/\/desktop-auth\/success/);
  await page.locator(".card[data-state=opened], .card[data-state=ready]").waitFor({ timeout: 15000 });
  return page;
}

test("another user squatting the handoff port gets nothing usable, and the page says the sign-in did not arrive", { skip: process.getuid() !== 0 && "needs root to listen as another user" }, async () => {
  const address = await continueInBrowser();
  const key = address.searchParams.get("movra_key");
  assert.match(key ?? "", /^[A-Za-z0-9_-]{43}$/, "the sign-in address carries a one-time key");
  // The client tells the user that the browser cannot reach it directly.
  const notice = await host.waitFor(() => text("[role=alert]").then((t) => t.includes("Another program is using the port") && t), {
    what: "the notice about the taken port",
  });
  assert.match(notice, /click Open Movra/);
  mkdirSync(screens, { recursive: true });
  desktop.x("import", ["-window", "root", join(screens, "signin-port-taken.png")]);

  const page = await signInInBrowser(address, "squatted@example.com");
  assert.equal(await page.getByRole("heading").textContent(), "One more click");
  await page.screenshot({ path: join(screens, "signin-page-not-reached.png") });
  assert.match(await page.locator(".card p").textContent(), /^Sign-in did not reach the Movra app\./);

  // What the squatter got is a sealed box, no token it could use.
  const got = squatter.received();
  assert.equal(got.length, 1);
  const body = JSON.parse(got[0].body);
  assert.deepEqual(Object.keys(body), ["sealed"]);
  assert.doesNotMatch(got[0].body, /access_token|refresh_token|eyJ/);
  // The client stays signed out, and nothing reached it.
  assert.deepEqual(await host.run("arguments[0](window.__links)"), []);
  assert.match(await text("h1"), /Welcome to Movra/);
  await page.close();
});

test("signing in in the browser signs in the running client without a question", async () => {
  // The other program has gone.
  await squatter?.stop();
  const address = await continueInBrowser();
  // The port is free now: the client listens again and says nothing about it.
  await host.waitFor(() => text("[role=status]").then((t) => t.startsWith("Sign in with Google")), { what: "the plain status" });
  assert.equal(await text("[role=alert]"), "");

  const page = await signInInBrowser(address, "ada@example.com");
  assert.equal(await page.getByRole("heading").textContent(), "You're signed in");
  // The tokens and the key are gone from the address bar once the page has read them.
  assert.doesNotMatch(page.url(), /access_token|refresh_token|movra_key/);

  const links = await host.waitFor(
    async () => {
      const l = await host.run("arguments[0](window.__links)");
      return l.length >= 2 && l;
    },
    { what: "two deep-link-url events" },
  );
  assert.equal(links.length, 2);
  assert.equal(links[0], links[1]);
  assert.match(links[0], /^movra:\/\/auth\?access_token=[A-Za-z0-9._~%-]+&refresh_token=[A-Za-z0-9._~%-]+&ticket=[A-Za-z0-9_-]+$/);

  // The workspace window takes the session, without asking, and greets the user.
  const greeting = await host.waitFor(
    () => text("[data-testid=workspace-user]").then((t) => /,/.test(t) && t),
    { what: "the signed-in workspace", timeout: 20000 },
  );
  assert.match(greeting, /ada/i);
  assert.equal(await host.run(`arguments[0](document.querySelector("[role=dialog]") === null)`), true);
  await page.close();
});
