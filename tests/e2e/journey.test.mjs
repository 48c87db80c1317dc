// A new user's way through the workspace on the real host: browser sign-in, a PDF resume
// uploaded and saved, an assistant made from it, going live (the overlay window opens, the
// main window hides); then a finished session on Sessions, its detail and its PDF, read back
// with pdftotext. Screenshots of each step land in build/screens/.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "../../frontend/node_modules/playwright-core/index.mjs";
import { createRequire } from "node:module";
import { startDesktop, startHost } from "./lib/desktop.mjs";
import { startDevstack } from "./lib/devstack.mjs";

// The front end's own copies of the Supabase client and the PDF writer.
const require = createRequire(new URL("../../frontend/package.json", import.meta.url));
const { createClient } = require("@supabase/supabase-js");
const { jsPDF } = require("jspdf");

const screens = new URL("../../build/screens/", import.meta.url).pathname;
const email = `journey.${Date.now()}@example.com`;
const password = "correct horse battery";
const QUESTION = "How would you shard a payments ledger across regions?";

let desktop;
let host;
let devstack;
let browser;

before(async () => {
  mkdirSync(screens, { recursive: true });
  devstack = await startDevstack();
  desktop = await startDesktop();
  host = await startHost(desktop);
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
  const web = await browser.newPage();
  await web.goto(`${devstack.origin}/login?source=desktop`);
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

  // The session as the overlay saves it, then the hand-back the overlay performs at its end.
  const client = createClient(devstack.origin, devstack.anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
  const { data: signIn, error: signInError } = await client.auth.signInWithPassword({ email, password });
  assert.equal(signInError, null);
  const { data: log, error } = await client
    .from("history_logs")
    .insert({ user_id: signIn.user.id, company: "Ledger team at Acme", duration: 95, ai_responses_count: 1 })
    .select("id")
    .single();
  assert.equal(error, null);
  const answer = "Partition by account id with a regional home, and settle cross-region transfers through an outbox.";
  assert.equal((await client.from("session_qna").insert({ history_log_id: log.id, question: QUESTION, answer, sort_order: 0 })).error, null);
  await host.invoke("event:emit_to", { target: "main", event: "movra-desktop-navigate", payload: { screen: "history" } });
  await host.invoke("window:show");
  await host.invoke("window:close", { label: "overlay" });

  await until(`return !!byText("td *", "Ledger team at Acme")`, "the session on Sessions");
  shot("sessions");
  await step(`byText("td *", "Ledger team at Acme").closest("tr").click()`, "open the session");
  await until(`return !!byText("h3", ${JSON.stringify(QUESTION)})`, "the question on the detail");
  shot("session-detail");
  const before = new Set(findDownloads());
  await step(`click("button", "Download PDF")`, "export");
  await until(`return toast() === "Session PDF downloaded"`, "the export");
  const file = await host.waitFor(() => findDownloads().find((f) => !before.has(f) && statSync(f).size > 0), { what: "the downloaded PDF", timeout: 20000 });
  assert.match(file, /Ledger-team-at-Acme-\d{4}-\d{2}-\d{2}\.pdf$/);
  const text = execFileSync("pdftotext", ["-layout", file, "-"]).toString();
  assert.ok(text.includes(QUESTION), text);
  assert.ok(text.includes("settle cross-region transfers"), text);

  // A second export of the same session is saved beside the first, never over it.
  await step(`click("button", "Download PDF")`, "export again");
  const second = await host.waitFor(() => findDownloads().find((f) => f.endsWith(" (2).pdf") && statSync(f).size > 0), { what: "the second PDF", timeout: 20000 });
  assert.equal(second, file.replace(/\.pdf$/, " (2).pdf"));
  assert.equal(statSync(file).size > 0, true);
});
