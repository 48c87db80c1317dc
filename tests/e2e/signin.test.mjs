// The whole desktop sign-in: devstack's web sign-in in the system browser (Chromium), the
// success page's post to the running host's handoff server, the deep link in the page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "../../frontend/node_modules/playwright-core/index.mjs";
import { startDesktop, startHost } from "./lib/desktop.mjs";
import { startDevstack } from "./lib/devstack.mjs";

let desktop;
let host;
let devstack;
let browser;

before(async () => {
  devstack = await startDevstack();
  desktop = await startDesktop();
  host = await startHost(desktop);
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await desktop?.stop();
  await devstack?.stop();
});

test("signing in in the browser signs in the running client", async () => {
  await host.run(`
    window.__links = [];
    window.__MOVRA__.listen("deep-link-url", (url) => window.__links.push(url));
    arguments[0]();`);

  const page = await browser.newPage();
  await page.goto(`${devstack.origin}/login?source=desktop`);
  await page.fill("#email", "ada@example.com");
  await page.fill("#password", "correct horse battery");
  await page.click("button[type=submit]");
  await page.waitForURL(/\/desktop-auth\/success/);
  await page.getByRole("heading", { name: "You're signed in" }).waitFor({ timeout: 15000 });
  // The tokens are gone from the address bar once the page has read them.
  assert.doesNotMatch(page.url(), /access_token|refresh_token/);

  const links = await host.waitFor(
    async () => {
      const l = await host.run("arguments[0](window.__links)");
      return l.length >= 2 && l;
    },
    { what: "two deep-link-url events" },
  );
  assert.equal(links.length, 2);
  assert.equal(links[0], links[1]);
  assert.match(links[0], /^movra:\/\/auth\?access_token=[A-Za-z0-9._~%-]+&refresh_token=[A-Za-z0-9._~%-]+$/);

  // The workspace window takes the session and greets the user.
  const greeting = await host.waitFor(
    () => host.run(`arguments[0](document.querySelector("[data-testid=workspace-user]")?.textContent ?? "")`).then(
      (t) => /,/.test(t) && t,
    ),
    { what: "the signed-in workspace", timeout: 20000 },
  );
  assert.match(greeting, /ada/i);
});
