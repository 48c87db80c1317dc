// A live session whose account is signed out on another device, in the real host under Xvfb
// against devstack: the call stays on screen with its answers, the user is told, the session
// is kept as a pending save of its own account, and signing in again as that account saves it
// there.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { acceptSignIn, launchAgain, startDesktop, startHost, PAGE_LOAD_MS } from "./lib/desktop.mjs";
import { startDevstack } from "./lib/devstack.mjs";

const root = new URL("../../", import.meta.url).pathname;
const screens = join(process.env.MOVRA_BUILD_DIR ?? join(root, "build"), "screens");
const EMAIL = `signout.${process.pid}@example.com`;
const PASSWORD = "correct horse battery";

let devstack;
let dataDir;
let desktop;
let host;
let main;
let user;

async function auth(path, body, token) {
  const res = await fetch(`${devstack.origin}/auth/v1/${path}`, {
    method: "POST",
    headers: { apikey: devstack.anonKey, "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  return res.status === 204 ? {} : res.json();
}

const link = (s) => `movra://auth?access_token=${encodeURIComponent(s.access_token)}&refresh_token=${encodeURIComponent(s.refresh_token)}`;
const inOverlay = () => host.switchToPage("/desktop?overlay=overlay");
const text = (selector) => host.run(`arguments[0](document.querySelector(${JSON.stringify(selector)})?.innerText ?? "")`);
const pending = () => host.run(`arguments[0](JSON.parse(localStorage.getItem("movra-pending-session-saves") ?? "null")?.state.saves ?? [])`);

async function sessionsInDatabase(token) {
  const res = await fetch(`${devstack.origin}/rest/v1/history_logs?select=*,session_qna(*)`, {
    headers: { apikey: devstack.anonKey, Authorization: `Bearer ${token}` },
  });
  assert.equal(res.status, 200, await res.clone().text());
  return res.json();
}

before(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "movra-e2e-signout-"));
  devstack = await startDevstack({ data: dataDir });
  const session = await auth("signup", { email: EMAIL, password: PASSWORD });
  assert.ok(session.access_token, JSON.stringify(session));
  user = { id: session.user.id };
  desktop = await startDesktop({ audio: true, compositor: true });
  host = await startHost(desktop, { args: [link(session)] });
  main = (await host.handles())[0];
  await acceptSignIn(host);
  await host.waitFor(() => text("[data-testid=workspace-user]").then((t) => t !== ""), { what: "the signed-in workspace", timeout: 30000 });
});

after(async () => {
  await host?.stop();
  await desktop?.stop();
  await devstack?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

test("signed out elsewhere during a call: the call stays, the session is kept for its account and saved there after signing in again", async () => {
  await host.switchTo(main);
  await host.run(
    `const done = arguments[0];
     const record = { state: { session: { id: "e2e-signout", status: "active", startTime: Date.now() }, config: { company: "Initech", jobRole: "SRE" } }, version: 2 };
     localStorage.setItem("movra-interview-session", JSON.stringify(record));
     window.__ready = false;
     window.__MOVRA__.listen("movra-live-overlay-ready", () => (window.__ready = true));
     window.__MOVRA__.invoke("window:create", { label: "overlay", options: {
       title: " ", url: "/desktop?overlay=overlay", transparent: true, decorations: false, shadow: false, alwaysOnTop: true,
       skipTaskbar: true, contentProtected: true, resizable: false, backgroundColor: "#00000000", visible: false,
       width: 1040, height: 560, minWidth: 480, minHeight: 320, x: 440, y: 260 } }).then(() => done(), (e) => done(String(e)));`,
  );
  await host.waitFor(() => host.run("arguments[0](window.__ready)"), { what: "the overlay's ready event", timeout: PAGE_LOAD_MS });
  await host.run(
    `window.__MOVRA__.invoke("event:emit_to", { target: "overlay", event: "movra-overlay-command", payload: { action: "answer" } }).then(() => arguments[0]())`,
  );
  await inOverlay();
  const answer = await host.waitFor(
    () => host.run(`const r = document.querySelector("[data-movra-answer-scroll] .ai-response-render"); const busy = !!document.querySelector(".ov-waiting, .ov-turn--streaming"); arguments[0](r && !busy ? r.innerText : null)`),
    { what: "the answer", timeout: 30000 },
  );

  // Another device signs in and signs the account out everywhere.
  const elsewhere = await auth("token?grant_type=password", { email: EMAIL, password: PASSWORD });
  await auth("logout?scope=global", {}, elsewhere.access_token);
  const notice = await host.waitFor(() => text("[data-movra-account-notice=signed-out]").then((t) => t || null), {
    what: "the overlay to tell of the sign-out",
    timeout: 90000,
    interval: 1000,
  });
  assert.match(notice, new RegExp(`sign in again as ${EMAIL.replace(/\./g, "\\.")}`));
  mkdirSync(screens, { recursive: true });
  desktop.x("import", ["-window", "root", join(screens, "overlay-signed-out-elsewhere.png")]);
  assert.ok((await host.url()).endsWith("/desktop?overlay=overlay"), "the overlay stays on the call");
  assert.equal(await text("[data-movra-answer-scroll] .ai-response-render"), answer);
  const [kept] = await pending();
  assert.equal(kept.userId, user.id);
  assert.equal(kept.answers.length, 1);

  // Ending now keeps it; the user leaves, and signs in again as the same account.
  await host.run(`document.querySelector(".ov-header .ov-btn--danger").click(); arguments[0]()`);
  await host.waitFor(() => text(".ov-dialog"), { what: "the end dialog" });
  await host.run(`[...document.querySelectorAll(".ov-dialog button")].find((b) => /Save/.test(b.textContent)).click(); arguments[0]()`);
  await host.waitFor(() => text(".ov-dialog").then((t) => /Save failed/.test(t) && /sign in again as/.test(t)), { what: "the failed save" });
  await host.run(`[...document.querySelectorAll(".ov-dialog button")].find((b) => /later/.test(b.textContent)).click(); arguments[0]()`);
  await host.switchTo(main);
  await host.waitFor(async () => !(await host.invoke("window:exists", { label: "overlay" })).value, { what: "the overlay to close" });

  const again = await auth("token?grant_type=password", { email: EMAIL, password: PASSWORD });
  assert.equal(await launchAgain(desktop, [link(again)]), 0);
  // A pair this client did not ask for signs in only when the user agrees.
  await acceptSignIn(host);
  // The owner's window files it (history row, then its answers) and then lets the copy go.
  await host.waitFor(() => pending().then((p) => p.length === 0), { what: "the kept session to be saved", timeout: 60000, interval: 500 });
  const rows = await sessionsInDatabase(again.access_token);
  assert.equal(rows.length, 1);
  assert.equal(rows[0].company, "Initech");
  assert.equal(rows[0].session_qna.length, 1);
});
