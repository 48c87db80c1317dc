// One live session in the real host under Xvfb, with a private PulseAudio and devstack:
// the overlay opens on a session configuration, hears the interviewer through system
// audio, answers from the global shortcut, answers from a screenshot, is pictured in every
// size and tone, and saves the session — also when the service is down at the end.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { acceptSignIn, startDesktop, startHost, sleep, PAGE_LOAD_MS } from "./lib/desktop.mjs";
import { startDevstack } from "./lib/devstack.mjs";
import { answerStarted, loopbackFlowing } from "./lib/live.mjs";

const root = new URL("../../", import.meta.url).pathname;
const screens = join(process.env.MOVRA_BUILD_DIR ?? join(root, "build"), "screens");
const QUESTION = "Tell me about a time you disagreed with your manager.";

let devstack;
let dataDir;
let desktop;
let host;
let main;
let user;

async function signUp(ds) {
  const res = await fetch(`${ds.origin}/auth/v1/signup`, {
    method: "POST",
    headers: { apikey: ds.anonKey, "Content-Type": "application/json" },
    body: JSON.stringify({ email: `overlay.${process.pid}@example.com`, password: "correct horse battery" }),
  });
  const body = await res.json();
  assert.ok(body.access_token, JSON.stringify(body));
  return { token: body.access_token, refresh: body.refresh_token, id: body.user.id };
}

/** The user's rows, read through the service as the user: history_logs with their answers. */
async function sessionsInDatabase() {
  const res = await fetch(`${devstack.origin}/rest/v1/history_logs?select=*,session_qna(*)&order=created_at.asc`, {
    headers: { apikey: devstack.anonKey, Authorization: `Bearer ${user.token}` },
  });
  assert.equal(res.status, 200, await res.clone().text());
  return res.json();
}

const inOverlay = () => host.switchToPage("/desktop?overlay=overlay");
const inMain = () => host.switchTo(main);
const text = (selector) => host.run(`arguments[0](document.querySelector(${JSON.stringify(selector)})?.innerText ?? "")`);
const click = (selector) => host.run(`document.querySelector(${JSON.stringify(selector)}).click(); arguments[0]()`);

async function openOverlay(config) {
  await inMain();
  await host.run(
    `const [config, done] = arguments;
     const record = { state: { session: { id: "e2e-" + Date.now(), status: "active", startTime: Date.now() }, config }, version: 2 };
     localStorage.setItem("movra-interview-session", JSON.stringify(record));
     window.__ready = false;
     window.__MOVRA__.listen("movra-live-overlay-ready", () => (window.__ready = true));
     window.__MOVRA__.invoke("window:create", { label: "overlay", options: {
       title: " ", url: "/desktop?overlay=overlay", transparent: true, decorations: false, shadow: false, alwaysOnTop: true,
       skipTaskbar: true, contentProtected: true, resizable: false, backgroundColor: "#00000000", visible: false,
       width: 1040, height: 560, minWidth: 480, minHeight: 320, x: 440, y: 260 } }).then(() => done(), (e) => done(String(e)));`,
    config,
  );
  await host.waitFor(() => host.run("arguments[0](window.__ready)"), { what: "the overlay's ready event", timeout: PAGE_LOAD_MS });
  await inOverlay();
  await host.waitFor(() => host.run("arguments[0](!!document.querySelector('[data-overlay-root]'))"), { what: "the overlay screen" });
}

/** Plays speech into the sink the host captures as the other side of the call. */
function speak(sentence) {
  const wav = join(desktop.root, `say-${Date.now()}.wav`);
  desktop.x("espeak-ng", ["-v", "en-us", "-s", "150", "-w", wav, sentence]);
  desktop.x("paplay", [wav]);
}

before(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "movra-e2e-devstack-"));
  devstack = await startDevstack({ data: dataDir });
  user = await signUp(devstack);
  desktop = await startDesktop({ audio: true, compositor: true });
  const link = `movra://auth?access_token=${encodeURIComponent(user.token)}&refresh_token=${encodeURIComponent(user.refresh)}`;
  host = await startHost(desktop, { args: [link] });
  main = (await host.handles())[0];
  // A sign-in the client did not start is asked about first.
  await acceptSignIn(host);
  await host.waitFor(() => text("[data-testid=workspace-user]").then((t) => t !== ""), { what: "the signed-in workspace", timeout: 30000 });
});

after(async () => {
  await host?.stop();
  await desktop?.stop();
  await devstack?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

test("the overlay opens on the session configuration and hears the interviewer", async (t) => {
  // How long each step took, in the report: a slow step under load shows where.
  const started = Date.now();
  const took = (step) => t.diagnostic(`${step}: ${Date.now() - started} ms`);
  await openOverlay({ company: "Acme", jobRole: "Staff Engineer", interviewType: "behavioral" });
  took("overlay ready");
  assert.match(await text(".ov-header"), /Acme · Sta…/);
  await host.waitFor(() => text(".ov-status").then((s) => /live/i.test(s)), { what: "the live status" });
  // Speak once the host records the computer's sound; its socket may still be opening.
  const hisses = await loopbackFlowing(host, desktop);
  took(`loopback flowing after ${hisses} hiss(es)`);
  speak(QUESTION);
  took("spoken");
  let pane = "";
  const row = await host
    .waitFor(() => text(".ov-pane--transcript").then((s) => ((pane = s), /disagreed with your/i.test(s) ? s : null)), {
      what: "the question in the transcript",
      timeout: 30000,
    })
    .catch((e) => {
      throw new Error(`${e.message}; the transcript pane: ${JSON.stringify(pane)}`);
    });
  assert.match(row, /Interviewer/);
});

test("the answer shortcut streams an answer that renders", async () => {
  // Pressed while another window has the focus: the system-wide grab takes it to the overlay.
  await inMain();
  await host.waitFor(async () => (await host.invoke("global_shortcut:is_registered", { accelerator: "CommandOrControl+Alt+KeyA" })).value === true, {
    what: "the overlay's answer shortcut",
  });
  await host.invoke("window:focus");
  desktop.x("xdotool", ["key", "ctrl+alt+a"]);
  await inOverlay();
  await answerStarted(host);
  const answer = await host.waitFor(
    () => host.run(`const r = document.querySelector("[data-movra-answer-scroll] .ai-response-render"); const busy = !!document.querySelector(".ov-waiting, .ov-turn--streaming"); arguments[0](r && !busy ? r.innerText : null)`),
    { what: "the rendered answer", timeout: 30000 },
  );
  assert.ok(answer.length > 40, answer);
  assert.match(await text(".ov-pane--questions, .ov-rail--right"), /1/);
});

test("pictures of the overlay in every size and tone over a light and a dark background", async () => {
  mkdirSync(screens, { recursive: true });
  await inOverlay();
  const geometry = async () => {
    const [size, pos] = [await host.invoke("window:outer_size"), await host.invoke("window:outer_position")];
    return { ...size.value, ...pos.value };
  };
  for (const background of ["light", "dark"]) {
    await inMain();
    await host.run(
      `const dark = arguments[0] === "dark";
       let b = document.getElementById("e2e-backdrop");
       if (!b) { b = document.createElement("div"); b.id = "e2e-backdrop"; document.body.appendChild(b); }
       b.style.cssText = "position:fixed;inset:0;z-index:99999;padding:48px 64px;font:15px/1.6 sans-serif;" +
         (dark ? "background:#14161c;color:#c9ccd6" : "background:#f5f6f8;color:#1f2430");
       b.innerHTML = "<h2 style='margin:0 0 12px'>Weekly design review</h2>" + "<p>The quick brown fox jumps over the lazy dog. ".repeat(24) + "</p>";
       arguments[1]();`,
      background,
    );
    await host.invoke("window:maximize");
    for (const tone of ["dark", "light"]) {
      for (const mode of ["full", "coding", "stealth"]) {
        await inOverlay();
        await host.run(
          `const [tone, mode, done] = arguments;
           window.__MOVRA__.invoke("event:emit_to", { target: "overlay", event: "movra-overlay-command", payload: { action: "set-theme", theme: tone } })
             .then(() => window.__MOVRA__.invoke("event:emit_to", { target: "overlay", event: "movra-overlay-command", payload: { action: "set-mode", mode } }))
             .then(() => done());`,
          tone,
          mode,
        );
        const want = { full: [1040, 560], coding: [600, 420], stealth: [380, 64] }[mode];
        let seen;
        await host.waitFor(async () => {
          seen = await geometry();
          return seen.width === want[0] && seen.height === want[1];
        }, { what: `the ${mode} size` }).catch((e) => {
          throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
        });
        await sleep(400);
        const g = await geometry();
        const pad = 24;
        const file = join(screens, `overlay-${mode}-${tone}-on-${background}.png`);
        desktop.x("import", ["-window", "root", "-crop", `${g.width + pad * 2}x${g.height + pad * 2}+${g.x - pad}+${g.y - pad}`, "+repage", file]);
        // The first picture shows the notice that X11 cannot hide the overlay; the user dismisses it.
        await host.run(`[...document.querySelectorAll(".ov-degraded button")].forEach((b) => b.click()); arguments[0]()`);
      }
    }
  }
  await inOverlay();
  await host.run(`window.__MOVRA__.invoke("event:emit_to", { target: "overlay", event: "movra-overlay-command", payload: { action: "set-mode", mode: "full" } }).then(() => arguments[0]())`);
  await inMain();
  await host.run(`document.getElementById("e2e-backdrop")?.remove(); arguments[0]()`);
});

/** Sends an overlay command from the workspace window, as another window would. */
async function command(payload) {
  await inMain();
  await host.run(
    `window.__MOVRA__.invoke("event:emit_to", { target: "overlay", event: "movra-overlay-command", payload: arguments[0] }).then(() => arguments[1]())`,
    payload,
  );
  await inOverlay();
}

async function waitForAnswer(count) {
  await host.waitFor(
    () =>
      host.run(
        `const [count, reply] = arguments;
         const done = !document.querySelector(".ov-waiting, .ov-turn--streaming") && document.querySelector("[data-movra-answer-scroll] .ai-response-render");
         const n = document.querySelectorAll(".ov-pane--questions .ov-question").length || Number(document.querySelector(".ov-rail--right .ov-badge")?.textContent || 0);
         reply(!!done && n >= count);`,
        count,
      ),
    { what: `answer ${count}`, timeout: 30000 },
  );
}

let screenshotAnswered = false;

test("a screenshot answer attaches the screen", async (t) => {
  if (!(await host.run("arguments[0](window.__MOVRA__.capabilities?.screenshot === true)"))) {
    t.skip("this host offers no screenshots");
    return;
  }
  await command({ action: "screenshot" });
  await host.waitFor(() => host.run("arguments[0](document.querySelectorAll('.ov-shot img').length === 1)"), { what: "the attached screenshot" });
  assert.match(await host.run("arguments[0](document.querySelector('.ov-shot img').src)"), /^data:image\/jpeg;base64,\/9j\//);
  await click(".ov-input-row .ov-btn--primary");
  // The questions count already includes the attached screenshot's question; the answer is
  // done when the screenshot has gone with it.
  await host.waitFor(
    () => host.run(`arguments[0](!document.querySelector(".ov-shot, .ov-waiting, .ov-turn--streaming") && !!document.querySelector("[data-movra-answer-scroll] .ai-response-render"))`),
    { what: "the screenshot to go with the answer", timeout: 30000 },
  );
  await waitForAnswer(2);
  screenshotAnswered = true;
});

test("ending the session saves it to history_logs and session_qna and brings back the workspace", async () => {
  await inMain();
  await host.run(`window.__navigate = []; window.__MOVRA__.listen("movra-desktop-navigate", (p) => window.__navigate.push(p)); arguments[0]();`);
  await host.invoke("window:hide");
  await inOverlay();
  await click(".ov-header .ov-btn--danger");
  await host.waitFor(() => text(".ov-dialog"), { what: "the end dialog" });
  await host.run(`[...document.querySelectorAll(".ov-dialog button")].find((b) => /Save/.test(b.textContent)).click(); arguments[0]()`);
  await inMain();
  await host.waitFor(async () => !(await host.invoke("window:exists", { label: "overlay" })).value, { what: "the overlay to close" });
  assert.deepEqual(await host.run("arguments[0](window.__navigate)"), [{ screen: "history" }]);
  assert.equal((await host.invoke("window:is_visible")).value, true);

  const rows = await sessionsInDatabase();
  assert.equal(rows.length, 1);
  const [row] = rows;
  assert.equal(row.company, "Acme");
  assert.equal(row.role, "Staff Engineer");
  const answered = screenshotAnswered ? 2 : 1;
  assert.equal(row.ai_responses_count, answered);
  assert.ok(row.transcript.some((t) => t.role === "interviewer" || t.id === "empty"), JSON.stringify(row.transcript));
  const answers = row.session_qna.sort((a, b) => a.sort_order - b.sort_order);
  assert.equal(answers.length, answered);
  assert.ok(answers.every((a) => a.question && a.answer));
  assert.deepEqual(answers[0].screenshots, []);
  if (screenshotAnswered) assert.match(answers[1].screenshots[0], /^data:image\/jpeg;base64,/);
});

test("with the service down at the end the session is kept and saved once it is back", async () => {
  await openOverlay({ company: "Globex", jobRole: "Designer", interviewType: "technical" });
  await command({ action: "answer" });
  await waitForAnswer(1);
  const port = new URL(devstack.origin).port;
  await devstack.stop();

  await click(".ov-header .ov-btn--danger");
  await host.waitFor(() => text(".ov-dialog"), { what: "the end dialog" });
  const pressSave = () => host.run(`[...document.querySelectorAll(".ov-dialog button")].find((b) => /Save/.test(b.textContent)).click(); arguments[0]()`);
  await pressSave();
  const said = await host.waitFor(() => text(".ov-dialog").then((t) => (/Save failed/.test(t) ? t : null)), { what: "the failed save", timeout: 30000 });
  assert.match(said, /kept on this computer/);
  // Ending again while it is down files nothing twice.
  await pressSave();
  await host.waitFor(() => text(".ov-dialog").then((t) => /Save failed/.test(t) && !/Saving/.test(t)), { what: "the second failure" });
  await host.run(`[...document.querySelectorAll(".ov-dialog button")].find((b) => /later/.test(b.textContent)).click(); arguments[0]()`);

  await inMain();
  await host.waitFor(async () => !(await host.invoke("window:exists", { label: "overlay" })).value, { what: "the overlay to close" });
  await host.waitFor(() => text(".movra-pending-saves"), { what: "the pending notice in the workspace" });

  devstack = await startDevstack({ port: Number(port), data: dataDir });
  // The session row is written before its answers, and the pending save (with its notice)
  // goes only once both are stored: read the database after that, not when the row appears.
  await host.waitFor(() => text(".movra-pending-saves").then((t) => t === ""), { what: "the pending save to be filed", timeout: 90000, interval: 500 });
  const rows = await sessionsInDatabase();
  assert.equal(rows.length, 2);
  assert.equal(rows[1].company, "Globex");
  assert.equal(rows[1].session_qna.length, 1);
});
