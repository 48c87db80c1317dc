// A new user's way through the real host with a private sound server and devstack: browser
// sign-in, a PDF resume uploaded and saved, an assistant made from it, going live through the
// launch flow (the overlay window opens, the main window hides); the interviewer's question,
// played as system audio, reaches the overlay and the answer shortcut answers it; the session
// ends and comes back on Sessions, its detail and its PDF, read back with pdftotext.
// Screenshots of each step land in build/screens/.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "../../frontend/node_modules/playwright-core/index.mjs";
import { createRequire } from "node:module";
import { startDesktop, startHost, useRecordingBrowser } from "./lib/desktop.mjs";
import { startDevstack } from "./lib/devstack.mjs";
import { CALL_LEVEL, loopbackFlowing, play, pressAnswerShortcut, speechWav } from "./lib/live.mjs";

// The front end's own copy of the PDF writer.
const require = createRequire(new URL("../../frontend/package.json", import.meta.url));
const { jsPDF } = require("jspdf");

const screens = new URL("../../build/screens/", import.meta.url).pathname;
const email = `journey.${Date.now()}@example.com`;
const password = "correct horse battery";
const QUESTION = "Tell me about a time you disagreed with your manager.";

let desktop;
let host;
let devstack;
let browser;
let main;

before(async () => {
  mkdirSync(screens, { recursive: true });
  devstack = await startDevstack();
  desktop = await startDesktop({ audio: true });
  // The user's browser: records the sign-in address the client opens, which the test's Chromium then visits.
  useRecordingBrowser(desktop);
  host = await startHost(desktop);
  main = (await host.handles())[0];
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await desktop?.stop();
  await devstack?.stop();
});

const shot = (name) => desktop.x("import", ["-window", "root", join(screens, `journey-${name}.png`)]);

/** Runs `body` in the workspace page with DOM helpers in scope (a required field's label ends with a star). */
const page = (body, ...values) =>
  host.run(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     const byText = (sel, text) => [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === text || e.getAttribute("aria-label") === text);
     const click = (sel, text) => { const e = byText(sel, text); if (!e) throw new Error("no " + sel + " " + text); e.click(); };
     const fill = (el, value) => {
       const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
       el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
     };
     const field = (label) => { const l = [...document.querySelectorAll("label")].find((e) => e.textContent.trim().replace(/[*]$/, "") === label); return l && document.getElementById(l.htmlFor); };
     const toast = () => [...document.querySelectorAll("[data-testid=toast]")].map((t) => t.textContent.trim()).pop() ?? "";
     Promise.resolve().then(() => { ${body} }).then(done, (e) => done({ error: String(e) }));`,
    ...values,
  );

async function step(body, what, ...values) {
  const r = await page(body, ...values);
  if (r && typeof r === "object" && "error" in r) throw new Error(`${what}: ${r.error}`);
  return r;
}

const until = (body, what, timeout = 20000) =>
  host.waitFor(async () => {
    const r = await page(body);
    if (r && typeof r === "object" && "error" in r && /^Error: /.test(r.error)) throw new Error(`${what}: ${r.error}`);
    return r && !(typeof r === "object" && "error" in r) ? r : false;
  }, { what, timeout });

function resumePdf() {
  const doc = new jsPDF();
  doc.setFontSize(16);
  doc.text("Ada Lovelace", 20, 20);
  doc.setFontSize(11);
  doc.text("Staff engineer, payments infrastructure", 20, 30);
  doc.text("Built a double-entry ledger serving 40 million accounts", 20, 38);
  doc.addPage();
  doc.text("Led the migration of settlement batches to streaming", 20, 20);
  return Buffer.from(doc.output("arraybuffer")).toString("base64");
}

function findDownloads() {
  const found = [];
  const walk = (dir, depth) => {
    if (depth > 2 || !existsSync(dir)) return;
    for (const name of readdirSync(dir)) {
      const p = join(dir, name);
      if (name.endsWith(".pdf")) found.push(p);
      else if (depth < 2 && statSync(p).isDirectory() && !["runtime", "data", "pulse"].includes(name)) walk(p, depth + 1);
    }
  };
  walk(desktop.root, 0);
  return found;
}

test("a new user signs in, adds a resume, makes an assistant and goes live; the session is read back and exported", async () => {
  // Sign in through the browser hand-off as a new user.
  await until(`return !!byText("button", "Continue in browser")`, "the signed-out screen");
  shot("signed-out");
  await step(`click("button", "Continue in browser")`, "continue in the browser");
  const address = await host.waitFor(() => existsSync(desktop.opened) && readFileSync(desktop.opened, "utf8").trim(), {
    what: "the browser to be opened",
  });
  const web = await browser.newPage();
  await web.goto(`${devstack.origin}${new URL(address).pathname}${new URL(address).search}`);
  await web.fill("#email", email);
  await web.fill("#password", password);
  await web.click("button[type=submit]");
  await web.waitForURL(/\/desktop-auth\/success/);
  await until(`return document.querySelector("[data-testid=workspace-user]")?.textContent.includes(",")`, "the signed-in workspace");
  shot("home");

  // Upload a PDF resume made here and save it after the review.
  await step(`click("button", "Documents")`, "open Documents");
  await until(`return !!byText("button", "Upload resume")`, "the empty Documents screen");
  await step(`click("button", "Upload resume")`, "open the editor");
  await until(`return !!document.querySelector("[data-testid=document-file]")`, "the file zone");
  await step(
    `const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
     const dt = new DataTransfer();
     dt.items.add(new File([bytes], "Ada Lovelace Resume.pdf", { type: "application/pdf" }));
     const input = document.querySelector("[data-testid=document-file]");
     input.files = dt.files;
     input.dispatchEvent(new Event("change", { bubbles: true }));`,
    "choose the file",
    resumePdf(),
  );
  const extracted = await until(
    `const c = field("Content"); if (toast() && toast() !== "Text extracted") throw new Error(toast()); return c && c.value.includes("settlement") && c.value`,
    "the extracted text",
    30000,
  );
  assert.match(extracted, /Ada Lovelace\nStaff engineer, payments infrastructure\nBuilt a double-entry ledger serving 40 million accounts\n\nLed the migration/);
  assert.equal(await step(`return field("Title").value`, "title"), "Ada Lovelace Resume");
  shot("document-review");
  await step(`click("[role=dialog] button", "Add document")`, "save the document");
  await until(`return toast() === "Document added"`, "the document saved");

  // An assistant from the saved resume.
  await step(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); click("button", "Assistants")`, "open Assistants");
  await until(`return !!byText("button", "New assistant")`, "the Assistants screen");
  await step(`click("button", "New assistant")`, "new assistant");
  await until(`return !!field("Name")`, "the assistant dialog");
  await step(
    `fill(field("Name"), "Ledger team at Acme");
     const chooser = document.querySelector("select[aria-label='Saved document']");
     fill(chooser, [...chooser.options].find((o) => o.textContent.includes("Ada Lovelace Resume")).value);`,
    "fill the assistant",
  );
  await until(`return field("Resume or context").value.includes("double-entry ledger")`, "the resume in the assistant");
  shot("assistant");
  await step(`click("[role=dialog] button", "Create assistant")`, "create the assistant");
  await until(`return toast() === "Assistant created"`, "the assistant saved");

  // Go live: the gate passes, the overlay window opens and the main window hides.
  await step(`click("button", "Home")`, "Home");
  await until(`return !!document.querySelector(".ws-tile--accent")`, "the launch tiles");
  await step(`document.querySelector(".ws-tile--accent").click()`, "Launch assistant");
  await until(`return !!document.querySelector("[role=option]")`, "the picker");
  await step(`document.querySelector("[role=option]").click()`, "pick the assistant");
  await until(`return !!byText("button", "Go live")`, "the launch dialog");
  shot("launch");
  await step(`click("[role=dialog] button", "Go live")`, "go live");
  await host.waitFor(async () => (await host.invoke("window:exists", { label: "overlay" })).value === true, { what: "the overlay window", timeout: 20000 });
  await host.waitFor(async () => (await host.invoke("window:is_visible")).value === false, { what: "the main window to hide", timeout: 20000 });
  assert.equal((await host.invoke("window:is_visible", { label: "overlay" })).value, true);
  const config = await step(`return JSON.parse(localStorage.getItem("movra-interview-session")).state.config`, "stored config");
  assert.equal(config.company, "Ledger team at Acme");
  assert.match(config.resume, /double-entry ledger/);
  shot("live");

  // In the overlay: the interviewer's question, played as what the computer plays, is heard.
  await host.switchToPage("/desktop?overlay=overlay");
  const overlayText = (selector) => host.run(`arguments[0](document.querySelector(${JSON.stringify(selector)})?.innerText ?? "")`);
  await host.waitFor(() => overlayText(".ov-status").then((t) => /live/i.test(t)), { what: "the overlay's live status", timeout: 30000 });
  await loopbackFlowing(host, desktop);
  await play(desktop, "virt", speechWav(desktop, QUESTION, CALL_LEVEL));
  await host.waitFor(() => overlayText(".ov-pane--transcript").then((t) => /disagreed with your/i.test(t)), {
    what: "the question in the overlay",
    timeout: 30000,
  });

  // The answer shortcut, pressed as the user would with another window focused, streams an answer.
  await host.waitFor(async () => (await host.invoke("global_shortcut:is_registered", { accelerator: "CommandOrControl+Alt+KeyA" })).value === true, {
    what: "the answer shortcut",
  });
  await pressAnswerShortcut(host, desktop);
  const answer = await host.waitFor(
    () =>
      host.run(
        `const r = document.querySelector("[data-movra-answer-scroll] .ai-response-render");
         const busy = !!document.querySelector(".ov-waiting, .ov-turn--streaming");
         arguments[0](r && !busy ? r.innerText : null)`,
      ),
    { what: "the streamed answer", timeout: 30000 },
  );
  assert.ok(answer.trim().length > 20, answer);
  shot("live-answer");

  // End the session: it is saved, the overlay closes and the main window comes back on Sessions.
  await host.run(`document.querySelector(".ov-header .ov-btn--danger").click(); arguments[0]()`);
  await host.waitFor(() => overlayText(".ov-dialog"), { what: "the end dialog" });
  await host.run(`[...document.querySelectorAll(".ov-dialog button")].find((b) => /Save/.test(b.textContent)).click(); arguments[0]()`);
  await host.switchTo(main);
  await host.waitFor(async () => !(await host.invoke("window:exists", { label: "overlay" })).value, { what: "the overlay to close", timeout: 30000 });
  assert.equal((await host.invoke("window:is_visible")).value, true);

  await until(`return !!byText("td *", "Ledger team at Acme")`, "the session on Sessions");
  shot("sessions");
  await step(`byText("td *", "Ledger team at Acme").closest("tr").click()`, "open the session");
  const heard = await until(
    `const h = [...document.querySelectorAll("h3")].find((e) => /disagreed with your/i.test(e.textContent)); return h && h.textContent.trim()`,
    "the question on the detail",
  );
  const shown = await step(`return document.querySelector("main").innerText`, "the detail");
  const answerLine = answer
    .split("\n")
    .map((l) => l.trim())
    .sort((x, y) => y.length - x.length)[0];
  assert.ok(shown.includes(answerLine.slice(0, 30)), `${answerLine}\n---\n${shown}`);
  shot("session-detail");
  const before = new Set(findDownloads());
  await step(`click("button", "Download PDF")`, "export");
  await until(`return toast() === "Session PDF downloaded"`, "the export");
  const file = await host.waitFor(() => findDownloads().find((f) => !before.has(f) && statSync(f).size > 0), { what: "the downloaded PDF", timeout: 20000 });
  assert.match(file, /Ledger-team-at-Acme-\d{4}-\d{2}-\d{2}\.pdf$/);
  const text = execFileSync("pdftotext", ["-layout", file, "-"]).toString();
  assert.ok(text.replace(/\s+/g, " ").includes(heard.replace(/\s+/g, " ")), text);

  // A second export of the same session is saved beside the first, never over it.
  await step(`click("button", "Download PDF")`, "export again");
  const second = await host.waitFor(() => findDownloads().find((f) => f.endsWith(" (2).pdf") && statSync(f).size > 0), { what: "the second PDF", timeout: 20000 });
  assert.equal(second, file.replace(/\.pdf$/, " (2).pdf"));
  assert.equal(statSync(file).size > 0, true);
});
