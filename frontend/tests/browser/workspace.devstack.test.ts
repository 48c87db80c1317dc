// Each workspace screen's main path in Chromium, against devstack's real auth, tables and
// service API, with a stand-in for the host object. Screenshots of every screen, light and
// dark, land in build/screens/.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { jsPDF } from "jspdf";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { devstackUnavailable, startDevstack, type RunningDevstack } from "../devstack/devstack";
import { pdfOfPages } from "./documentFixtures";
import { servePagesInChromium } from "./chromium";
import {
  createAccount,
  deliver,
  hostCalls,
  installFakeHost,
  openSignedIn,
  routeToDevstack,
  screenshot,
  seedSession,
  type Account,
} from "./workspaceFixture";

const unavailable = devstackUnavailable();
if (unavailable) console.warn(`workspace browser tests skipped: ${unavailable}`);

const pages = servePagesInChromium();

function pdfBytes(build: (doc: jsPDF) => void): Buffer {
  const doc = new jsPDF();
  build(doc);
  return Buffer.from(doc.output("arraybuffer"));
}

const HOSTILE_PAIRS = [
  { question: "Where is the guide?", answer: "**Read** [the style guide](https://example.com/guide?ref=movra) first." },
  { question: "Nested quotes", answer: `${">".repeat(20_000)} the end` },
];

const toasts = (page: Page) => page.getByTestId("toast");
// Generous: the first PDF also loads the reader and its worker, on a machine shared with builds.
const lastToast = (page: Page) => expect.poll(() => toasts(page).last().textContent(), { timeout: 20_000 });

async function both(page: Page, name: string): Promise<void> {
  for (const scheme of ["light", "dark"] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await screenshot(page, `${name}-${scheme}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
}

/** The page's clipboard API refuses to write, as it does without focus or permission; each text that reaches the copy command is kept. */
async function refuseClipboardApi(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { copied?: string[] };
    if (!w.copied)
      document.addEventListener("copy", (e) => {
        const field = e.target as HTMLTextAreaElement;
        w.copied!.push(field.value?.slice(field.selectionStart, field.selectionEnd) ?? "");
      });
    w.copied = [];
    navigator.clipboard.writeText = () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError"));
  });
}
const copiedTexts = (page: Page) => page.evaluate(() => (window as unknown as { copied: string[] }).copied);

describe.skipIf(unavailable !== null)("workspace screens against devstack", () => {
  let ds: RunningDevstack;
  let account: Account;
  let page: Page;
  const tmp = mkdtempSync(join(tmpdir(), "movra-ws-"));

  beforeAll(async () => {
    ds = await startDevstack();
    await installFakeHost(pages.context);
    await routeToDevstack(pages.context, ds);
    account = await createAccount(ds, "Grace Hopper");
    await seedSession(account, {
      company: "<b>Acme</b> — platform team",
      duration: 754,
      instructions: "STAR format, under 90 seconds.",
      pairs: [
        {
          question: "Tell me about <script>alert(1)</script> a hard bug.",
          answer: "**Situation**\n\n- Found a race\n- Fixed it\n\n```python\nprint('fixed')\n```",
        },
        { question: "Why this team?", answer: "Because the work matters." },
        { question: "Where do I start?", answer: "#### First week\nRead [the onboarding guide](https://example.com/guide) first." },
      ],
    });
    for (let i = 0; i < 13; i++)
      await seedSession(account, {
        company: `Practice ${i + 1}`,
        minutesAgo: 60 * 24 * i + 30,
        duration: 300 + i * 30,
        // The last one holds answers a hostile service could have written.
        pairs: i === 12 ? HOSTILE_PAIRS : [],
      });
    page = await openSignedIn(pages.context, pages.origin, account);
    page.on("console", (m) => m.type() === "error" && console.log("[page]", m.text()));
    page.on("pageerror", (e) => console.log("[page error]", e.message));
  }, 180_000);

  afterAll(async () => {
    await page?.close();
    await ds?.stop();
    rmSync(tmp, { recursive: true, force: true });
  }, 30_000);

  it("Home greets by first name and shows the recent sessions", async () => {
    await expect.poll(() => page.getByTestId("workspace-user").textContent(), { timeout: 15_000 }).toMatch(/, Grace$/);
    await page
      .getByRole("button", { name: /Practice 1\b/ })
      .first()
      .waitFor();
    await both(page, "home");
  }, 60_000);

  it("Documents: a pasted note and an uploaded PDF are saved; bad files are refused", async () => {
    await page.getByRole("button", { name: "Documents" }).click();
    await page.getByRole("heading", { name: "Add your resume" }).waitFor();
    await both(page, "documents-empty");

    await page.getByRole("button", { name: "Upload resume" }).click();
    const dialog = page.getByRole("dialog", { name: "Add document" });
    await dialog.waitFor();
    const input = page.getByTestId("document-file");
    await input.setInputFiles({ name: "cv.doc", mimeType: "application/msword", buffer: Buffer.from("x") });
    await lastToast(page).toBe("Upload a PDF or DOCX resume.");
    const locked = new jsPDF({ encryption: { userPassword: "secret", ownerPassword: "owner", userPermissions: ["print"] } });
    locked.text("Hidden behind a password", 20, 20);
    const docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    for (const [name, buffer, message] of [
      [
        "Blank scan.pdf",
        pdfBytes((d) => d.rect(20, 20, 100, 100, "F")),
        "No readable text was found. Scanned-image PDFs are not supported yet.",
      ],
      ["broken.pdf", Buffer.from("%PDF-1.4 garbage"), "This file is not a readable PDF."],
      ["locked.pdf", Buffer.from(locked.output("arraybuffer")), "This PDF is password-protected. Remove the password and upload it again."],
      ["broken.docx", Buffer.from("PK\u0003\u0004 not a zip"), "This file is not a readable DOCX document."],
    ] as const) {
      await input.setInputFiles({ name, mimeType: name.endsWith(".pdf") ? "application/pdf" : docx, buffer });
      await lastToast(page).toBe(message);
    }
    // A refused file leaves the editor as it was.
    expect(await dialog.getByLabel(/Content/).inputValue()).toBe("");

    const resume = pdfBytes((d) => {
      d.text("Grace Hopper", 20, 20);
      d.text("Rear admiral, compiler pioneer", 20, 30);
      d.addPage();
      d.text("Invented the first linker", 20, 20);
    });
    await input.setInputFiles({ name: "Grace Hopper CV.PDF", mimeType: "application/pdf", buffer: resume });
    await expect.poll(() => dialog.getByLabel("Title").inputValue(), { timeout: 15_000 }).toBe("Grace Hopper CV");
    expect(await dialog.getByLabel(/Content/).inputValue()).toBe(
      "Grace Hopper\nRear admiral, compiler pioneer\n\nInvented the first linker",
    );
    await both(page, "documents-editor");
    await dialog.getByRole("button", { name: "Add document" }).click();
    await lastToast(page).toBe("Document added");
    const sheet = page.getByRole("dialog", { name: "Grace Hopper CV" });
    await sheet.waitFor();
    expect(await sheet.textContent()).toContain("Resume · Added");
    await both(page, "documents-preview");
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "hidden" });

    await page.getByRole("button", { name: "Add document" }).click();
    await dialog.getByRole("radio", { name: "Meeting note" }).click();
    expect(await dialog.getByLabel("Title").inputValue()).toMatch(/^Meeting note · /);
    await dialog.getByLabel(/Content/).fill("<img src=x onerror=alert(1)> Notes from the recruiter call.");
    await dialog.getByRole("button", { name: "Add document" }).click();
    await lastToast(page).toBe("Document added");
    // The toast comes as the editor closes; the note's sheet opens right after it, while the
    // editor's layer may still be leaving and take an Escape: the sheet's own button closes it.
    const noteSheet = page.getByRole("dialog", { name: /^Meeting note · / });
    await noteSheet.waitFor();
    await noteSheet.getByRole("button", { name: "Close" }).click();
    await noteSheet.waitFor({ state: "hidden" });
    await page.getByRole("cell", { name: /Grace Hopper CV/ }).waitFor();
    expect(await page.getByRole("row").filter({ hasText: "Grace Hopper CV" }).textContent()).toContain("Primary");
    await both(page, "documents");
  }, 90_000);

  it("Documents: Cancel stops a file still being read", async () => {
    await page.getByRole("button", { name: "Add document" }).click();
    const dialog = page.getByRole("dialog", { name: "Add document" });
    await dialog.waitFor();
    await page
      .getByTestId("document-file")
      .setInputFiles({ name: "20000 pages.pdf", mimeType: "application/pdf", buffer: pdfOfPages(20_000) });
    await dialog.getByText("Extracting readable text…").waitFor();
    const reading = page.workers();
    expect(reading.length).toBeGreaterThan(0);
    const closed = Promise.all(reading.map((w) => new Promise<void>((resolve) => w.once("close", () => resolve()))));
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "hidden" });
    await closed;
    expect(page.workers()).toHaveLength(0);
  }, 60_000);

  it("Assistants: created from the saved resume, duplicated and deleted", async () => {
    await page.getByRole("button", { name: "Assistants" }).first().click();
    await page.getByRole("heading", { name: "Create your first assistant" }).waitFor();
    await page.getByRole("button", { name: "New assistant" }).first().click();
    const dialog = page.getByRole("dialog", { name: "New assistant" });
    await dialog.getByLabel("Name").fill("Hopper at Acme");
    await dialog.getByLabel("Saved document").selectOption({ label: "Resume - Grace Hopper CV" });
    expect(await dialog.getByLabel(/Resume or context/).inputValue()).toContain("Invented the first linker");
    await both(page, "assistants-editor");
    await dialog.getByRole("button", { name: "Create assistant" }).click();
    await lastToast(page).toBe("Assistant created");
    const row = page.getByRole("row").filter({ hasText: "Hopper at Acme" });
    await row.waitFor();
    expect(await row.textContent()).toContain("Grace Hopper CV");

    await row.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Duplicate" }).click();
    await lastToast(page).toBe("Assistant duplicated");
    const copy = page.getByRole("row").filter({ hasText: "Hopper at Acme (Copy)" });
    await copy.waitFor();
    await both(page, "assistants");
    await copy.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Delete" }).click();
    await lastToast(page).toBe("Assistant deleted");
    await expect.poll(() => copy.count()).toBe(0);
  }, 60_000);

  it("Home: a saved assistant goes live through the permission gate into the overlay window", async () => {
    await page.getByRole("button", { name: "Home" }).click();
    // A pick closes the picker; it opens again without the filter typed before.
    const launchTile = page.getByRole("button", { name: /Launch assistant/ });
    const filter = page.getByPlaceholder("Launch which assistant?");
    await launchTile.click();
    await filter.fill("hopper");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Launch Hopper at Acme" });
    await dialog.waitFor();
    // Closed with its own button: an Escape pressed while the picker's layer is still leaving can go to that layer.
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "hidden" });
    await launchTile.click();
    await filter.waitFor();
    expect(await filter.inputValue()).toBe("");
    await both(page, "home-picker");
    await page.keyboard.press("Enter");
    await dialog.waitFor();
    expect(await dialog.getByRole("button", { name: "Go live" }).isEnabled()).toBe(true);
    await both(page, "home-launch");
    await dialog.getByLabel("Custom instructions").fill("Be brief.");
    expect(await dialog.getByRole("button", { name: "Save & go live" }).isEnabled()).toBe(true);
    await dialog.getByRole("button", { name: "Go live without saving" }).click();
    await expect.poll(async () => (await hostCalls(page)).some((c) => c.cmd === "window:hide"), { timeout: 10_000 }).toBe(true);
    const calls = await hostCalls(page);
    const created = calls.find((c) => c.cmd === "window:create");
    expect(created?.args).toMatchObject({ label: "overlay", options: expect.objectContaining({ url: "/desktop?overlay=overlay" }) });
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("movra-interview-session") ?? "{}"));
    expect(stored.state.config).toMatchObject({
      company: "Hopper at Acme",
      customInstructions: "Be brief.",
      interviewType: "mixed",
      aiModel: "gemini",
    });
    expect(stored.state.config.resume).toContain("Invented the first linker");
  }, 60_000);

  it("the overlay asks recognition for the candidate's name from the resume", async () => {
    const overlay = await pages.context.newPage();
    const sockets: string[] = [];
    await overlay.routeWebSocket(/\/api\/deepgram\/ws/, (ws) => void sockets.push(ws.url()));
    await overlay.goto(`${pages.origin}/desktop?overlay=overlay`);
    // The host's system audio feeds the interviewer's socket, which carries the key terms.
    const interviewer = () => sockets.map((url) => new URL(url).searchParams).find((q) => q.get("speaker") === "interviewer");
    await expect.poll(interviewer, { timeout: 15_000 }).toBeTruthy();
    expect(interviewer()!.get("keyterms")!.split(",")).toEqual(expect.arrayContaining(["Grace Hopper", "Hopper at Acme"]));
    await overlay.close();
  }, 30_000);

  it("Sessions: search, pages, the navigate event, the detail with text kept as text, and the PDF", async () => {
    await deliver(page, "movra-desktop-navigate", { screen: "history" });
    await page.getByRole("heading", { name: "Sessions" }).waitFor();
    await page.getByText("1–12 of 14 sessions").waitFor();
    await both(page, "sessions");
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByText("13–14 of 14 sessions").waitFor();
    await page.getByPlaceholder("Search sessions").fill("acme");
    await expect.poll(() => page.getByTestId("sessions-table").getByRole("row").count()).toBe(2);
    await page.getByRole("row").filter({ hasText: "platform team" }).click();

    await page.getByRole("heading", { name: "Questions & answers" }).waitFor();
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("<b>Acme</b> — platform team");
    expect(await page.getByRole("heading", { name: "Tell me about <script>alert(1)</script> a hard bug." }).count()).toBe(1);
    await expect.poll(() => page.locator(".ws-md .ai-code-block .token").count()).toBeGreaterThan(0);
    // An answer without the marks the overlay looks for is still read as Markdown here.
    expect(await page.locator('.ws-md a[href="https://example.com/guide"]').textContent()).toBe("the onboarding guide");
    await both(page, "session-detail");

    const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Download PDF" }).click()]);
    expect(download.suggestedFilename()).toMatch(/^bAcmeb-platform-team-\d{4}-\d{2}-\d{2}\.pdf$/);
    const file = join(tmp, "session.pdf");
    await download.saveAs(file);
    await lastToast(page).toBe("Session PDF downloaded");
    const text = execFileSync("pdftotext", ["-layout", file, "-"]).toString();
    expect(text).toContain("Tell me about <script>alert(1)</script> a hard bug.");
    expect(text).toContain("print('fixed')");
    expect(text).not.toContain("```");
  }, 60_000);

  it("Sessions: a hostile saved answer shows as text, and a link in an answer opens in the system browser", async () => {
    await page.getByRole("button", { name: "Sessions" }).first().click();
    await page.getByPlaceholder("Search sessions").fill("Practice 13");
    await page.getByRole("row").filter({ hasText: "Practice 13" }).click();
    await page.getByRole("heading", { name: "Questions & answers" }).waitFor();
    await expect.poll(() => page.getByText("the end").count()).toBe(1);
    expect(await page.locator(".ws-md blockquote").count()).toBeLessThanOrEqual(12);
    await page.getByRole("link", { name: "the style guide" }).click();
    await expect
      .poll(async () => (await hostCalls(page)).filter((c) => c.cmd === "opener:open_url").map((c) => c.args.url))
      .toEqual(["https://example.com/guide?ref=movra"]);
    expect(page.url()).toContain("/desktop");
    await both(page, "session-detail-hostile");
  }, 60_000);

  it("Insights: totals and the 14-day chart", async () => {
    await page.getByRole("button", { name: "Sessions" }).first().click();
    await page.getByRole("tab", { name: "Insights" }).click();
    await page.getByText("Most assisted sessions").waitFor();
    expect(await page.locator(".ws-stat").first().textContent()).toContain("14");
    expect(await page.locator(".ws-chart__col").count()).toBe(14);
    await both(page, "insights");
  }, 30_000);

  it("Command palette: ranking, keyboard and running a command", async () => {
    await page.keyboard.press("Control+k");
    const search = page.getByPlaceholder("Search pages, assistants, actions…");
    await search.waitFor();
    await both(page, "palette");
    await search.fill("hopper");
    expect(await page.getByRole("option").first().textContent()).toContain("Hopper at Acme");
    // Rows are drawn by group; Enter runs the row highlighted, wherever its group is drawn.
    await search.fill("s");
    const selected = page.getByRole("option", { selected: true });
    for (let i = 0; i < 30 && (await selected.textContent()) !== "Assistants"; i++) await page.keyboard.press("ArrowDown");
    expect(await selected.textContent()).toBe("Assistants");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { level: 1, name: "Assistants" }).waitFor();
    await page.keyboard.press("Control+k");
    await search.fill("supp");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Support" }).waitFor();
  }, 30_000);

  it("Support: help search, a message with its reference, and the request list", async () => {
    await refuseClipboardApi(page);
    await page.getByRole("button", { name: /^support@/ }).click();
    await page.getByRole("menuitem", { name: "Copy address" }).click();
    await lastToast(page).toBe("Email copied");
    expect(await copiedTexts(page)).toEqual([expect.stringContaining("@")]);
    // The first Escape goes to the toast, which came last; the second closes the menu.
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await page.getByRole("menu").waitFor({ state: "hidden" });
    await page.getByRole("tab", { name: "Help" }).click();
    await page.getByPlaceholder(/Search help/).fill("relaunch");
    await expect.poll(() => page.locator(".ws-accordion__item[data-open=true]").count()).toBe(2);
    await both(page, "support-help");
    await page.getByRole("tab", { name: "Write to us" }).click();
    await page.getByLabel("Subject").fill("Billing <b>question</b>");
    const send = page.getByRole("button", { name: "Send message" });
    await page.getByLabel(/^Message/).fill("Hello");
    expect(await send.isEnabled()).toBe(false);
    await page.getByLabel(/^Message/).fill("Hello there, team.");
    await both(page, "support-write");
    await send.click();
    await page.getByRole("heading", { name: "Message sent" }).waitFor();
    expect(await page.getByRole("status").filter({ hasText: "Reference" }).textContent()).toMatch(
      /Reference #[0-9A-F]{6}\. We'll reply to ws\./,
    );
    await page.getByRole("button", { name: "View your requests" }).click();
    await page.getByRole("cell", { name: /Billing <b>question<\/b>/ }).waitFor();
    await both(page, "support-requests");
    await page.getByRole("tab", { name: "Report an issue" }).click();
    await page.getByText("Attach diagnostics").first().waitFor();
    await both(page, "support-report");
    const { data } = await account.client.from("feedback").select("title, type, category, surface, email");
    expect(data).toEqual([
      { title: "Billing <b>question</b>", type: "message", category: "general", surface: "desktop", email: account.email },
    ]);
  }, 60_000);

  it("Settings: profile saved, account menu, then account deletion signs out", async () => {
    await page.getByRole("button", { name: "Account menu" }).click();
    await page.getByRole("menuitem", { name: "Privacy policy" }).waitFor();
    await both(page, "account-menu");
    await page.getByRole("menuitem", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    await page.getByLabel("Full name").fill("Grace B. Hopper");
    await page.getByRole("button", { name: "Save profile" }).click();
    await page.getByText("Profile updated.").waitFor();
    await both(page, "settings");
    await refuseClipboardApi(page);
    await page.getByRole("button", { name: "Copy user ID" }).click();
    await page.getByText("User ID copied.").waitFor();
    expect(await copiedTexts(page)).toEqual([expect.stringMatching(/^\S+$/)]);

    // A deletion the service refuses closes the dialog; it opens again empty.
    await page.route("**/api/account/delete", (route) =>
      route.fulfill({ status: 503, contentType: "application/json", body: JSON.stringify({ error: "Deletion is paused." }) }),
    );
    await page.getByRole("button", { name: "Delete account" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete your account?" });
    await dialog.getByLabel("Type DELETE to confirm").fill("DELETE");
    await dialog.getByRole("button", { name: "Delete forever" }).click();
    await page.getByText("Deletion is paused.").waitFor();
    await dialog.waitFor({ state: "hidden" });
    await page.unroute("**/api/account/delete");
    await page.getByRole("button", { name: "Delete account" }).click();
    expect(await dialog.getByLabel("Type DELETE to confirm").inputValue()).toBe("");
    expect(await dialog.getByRole("button", { name: "Delete forever" }).isEnabled()).toBe(false);
    await dialog.getByLabel("Type DELETE to confirm").fill("delete");
    expect(await dialog.getByRole("button", { name: "Delete forever" }).isEnabled()).toBe(false);
    await dialog.getByLabel("Type DELETE to confirm").fill("DELETE");
    await both(page, "settings-delete");
    await dialog.getByRole("button", { name: "Delete forever" }).click();
    await page.getByRole("heading", { name: "Welcome to Movra" }).waitFor({ timeout: 15_000 });
    await both(page, "signed-out");
    const { data } = await account.client.auth.getUser();
    expect(data.user).toBeNull();
  }, 60_000);

  it("the stored theme applies before the first paint; an unknown one follows the system", async () => {
    const probe = await pages.context.newPage();
    for (const [stored, scheme, expected] of [
      ['{"state":{"theme":"dark"},"version":0}', "light", "dark"],
      ['{"state":{"theme":"blue"},"version":0}', "dark", "dark"],
      ['{"state":{"theme":"blue"},"version":0}', "light", "light"],
      ["not json", "dark", "light"],
    ] as const) {
      await probe.emulateMedia({ colorScheme: scheme });
      await probe.goto(`${pages.origin}/404.html`);
      await probe.evaluate((v) => localStorage.setItem("movra-theme", v), stored);
      // Read before any module script runs: the start-up script alone decided.
      await probe.route(/\/_app\/.*\.js$/, (r) => r.abort());
      await probe.goto(`${pages.origin}/desktop`);
      expect(await probe.evaluate(() => [document.documentElement.className, document.documentElement.dataset.theme])).toEqual([
        expected,
        expected,
      ]);
      await probe.unroute(/\/_app\/.*\.js$/);
    }
    await probe.evaluate(() => localStorage.removeItem("movra-theme"));
    await probe.close();
  }, 30_000);
});
