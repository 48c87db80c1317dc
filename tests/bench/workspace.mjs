// The workspace window's budgets: the initial JavaScript of /desktop, a search keystroke on
// a Sessions list of 1,000 sessions, and a 20-page PDF resume read in the host's webview.
import { readFileSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { createRequire } from "node:module";
import { acceptSignIn, startDesktop, startHost } from "../e2e/lib/desktop.mjs";
import { startDevstack } from "../e2e/lib/devstack.mjs";

const dist = new URL("../../frontend/dist/", import.meta.url).pathname;
const require = createRequire(new URL("../../frontend/package.json", import.meta.url));
const LAZY = [/pdfText/, /docxText/, /jspdf/, /pdf\.worker/];

/** The entry script and every module it preloads: what /desktop runs before anything is asked for. */
export function initialScripts(html) {
  const files = new Set();
  for (const m of html.matchAll(/<script[^>]+type="module"[^>]+src="\/([^"]+)"/g)) files.add(m[1]);
  for (const m of html.matchAll(/<link[^>]+rel="modulepreload"[^>]+href="\/([^"]+)"/g)) files.add(m[1]);
  return [...files];
}

function bundleFigures() {
  const html = readFileSync(`${dist}desktop.html`, "utf8");
  const files = initialScripts(html);
  const gzip = files.reduce((sum, f) => sum + gzipSync(readFileSync(`${dist}${f}`), { level: 9 }).length, 0);
  const lazyInside = files.filter((f) => LAZY.some((re) => re.test(f)));
  return { kb: gzip / 1024, files: files.length, lazyInside };
}

function pdfBase64(pages) {
  const { jsPDF } = require("jspdf");
  const doc = new jsPDF();
  for (let p = 0; p < pages; p++) {
    if (p) doc.addPage();
    doc.setFontSize(11);
    for (let line = 0; line < 48; line++) doc.text(`Page ${p + 1}, line ${line + 1}: built payment systems, led teams, shipped ledgers at scale.`, 14, 14 + line * 5.6);
  }
  return Buffer.from(doc.output("arraybuffer")).toString("base64");
}

/** devstack's auth and REST interfaces, spoken directly (no realtime needed here). */
async function service(devstack, path, body, token) {
  const res = await fetch(`${devstack.origin}${path}`, {
    method: "POST",
    headers: { apikey: devstack.anonKey, "content-type": "application/json", authorization: `Bearer ${token ?? devstack.anonKey}` },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
  return res.status === 201 && res.headers.get("content-length") === "0" ? null : res.json().catch(() => null);
}

async function signIn(host, devstack) {
  const data = await service(devstack, "/auth/v1/signup", {
    email: `bench.${Date.now()}@example.com`,
    password: "correct horse battery",
    data: { full_name: "Bench User" },
  });
  data.session ??= { access_token: data.access_token, refresh_token: data.refresh_token };
  data.user ??= data.session.user;
  const rows = Array.from({ length: 1000 }, (_, i) => ({
    user_id: data.user.id,
    company: `${["Acme", "Globex", "Initech", "Umbrella", "Hooli"][i % 5]} round ${i}`,
    duration: 60 + (i % 50) * 30,
    ai_responses_count: i % 9,
    created_at: new Date(Date.now() - i * 3_600_000).toISOString(),
  }));
  await service(devstack, "/rest/v1/history_logs", rows, data.session.access_token);
  const url = `movra://auth?access_token=${encodeURIComponent(data.session.access_token)}&refresh_token=${encodeURIComponent(data.session.refresh_token)}`;
  await host.invoke("event:emit", { event: "deep-link-url", payload: url });
  await acceptSignIn(host);
  await host.waitFor(() => host.run(`arguments[0](!!document.querySelector("[data-testid=workspace-user]"))`), { what: "the workspace", timeout: 30000 });
}

const HELPERS = `
  const byText = (sel, text) => [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
  const fill = (el, value) => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const until = async (check) => { for (let i = 0; i < 600; i++) { const v = check(); if (v) return v; await new Promise((r) => setTimeout(r, 25)); } throw new Error("timed out"); };
`;

/** Keystroke to the frame that shows the filtered rows, repeated over a typed word. */
async function searchKeystrokes(host) {
  return host.run(`${HELPERS}
    const done = arguments[0];
    (async () => {
      byText("button", "Sessions").click();
      await until(() => document.querySelectorAll("[data-testid=sessions-table] tbody tr").length === 12 && /of 1000 sessions/.test(document.body.textContent));
      const input = document.querySelector("input[placeholder='Search sessions']");
      const times = [];
      const commits = [];
      for (const query of ["g", "gl", "glo", "glob", "globe", "globex", "globex ", "globex r", "globex ro", "globex rou", "", "h", "ho", "hoo", "hooli"]) {
        let committed = 0;
        const observer = new MutationObserver(() => (committed ||= performance.now()));
        observer.observe(document.querySelector("[data-testid=sessions-table]") ?? document.body, { subtree: true, childList: true, characterData: true });
        const t0 = performance.now();
        fill(input, query);
        // The frame in which the list shows the new rows; the browser paints right after it.
        for (;;) {
          await frame();
          const table = document.querySelector("[data-testid=sessions-table]");
          const first = table?.querySelector("tbody tr td")?.textContent ?? "";
          if (!query.trim() || first.toLowerCase().includes(query.trim())) break;
        }
        times.push(performance.now() - t0);
        observer.disconnect();
        commits.push((committed || performance.now()) - t0);
        await new Promise((r) => setTimeout(r, 30));
      }
      times.sort((a, b) => a - b);
      commits.sort((a, b) => a - b);
      done({ median: times[Math.floor(times.length / 2)], max: times[times.length - 1], commit: commits[Math.floor(commits.length / 2)] });
    })().catch((e) => done({ error: String(e) }));`);
}

/** Extraction of a 20-page PDF through the Documents editor, with the longest main-thread stall seen meanwhile. */
async function pdfExtraction(host, base64) {
  return host.run(`${HELPERS}
    const [b64, done] = arguments;
    // The longest gap between two turns of a message loop: the longest task on the page's thread.
    const stallMeter = () => {
      let last = performance.now();
      let worst = 0;
      let stop = false;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const now = performance.now();
        worst = Math.max(worst, now - last);
        last = now;
        if (!stop) channel.port2.postMessage(0);
      };
      channel.port2.postMessage(0);
      return () => ((stop = true), worst);
    };
    (async () => {
      byText("button", "Documents").click();
      await until(() => byText("button", "Upload resume") || byText("button", "Add document"));
      const opening = stallMeter();
      (byText("button", "Upload resume") || byText("button", "Add document")).click();
      const input = await until(() => document.querySelector("[data-testid=document-file]"));
      // A person takes a moment to pick the file; the reader loads meanwhile.
      await new Promise((r) => setTimeout(r, 2000));
      const openingStall = opening();
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      // The whole file is read; the editor shows the stored length of it (50,000 characters).
      const content = () => [...document.querySelectorAll("textarea")].find((t) => t.value.startsWith("Page 1, line 1:") && t.value.length >= 50000);
      const run = async (name) => {
        const textarea = document.querySelector("[role=dialog] textarea");
        fill(textarea, "");
        await until(() => !content());
        const meter = stallMeter();
        const dt = new DataTransfer();
        dt.items.add(new File([bytes], name, { type: "application/pdf" }));
        const t0 = performance.now();
        input.files = dt.files;
        input.dispatchEvent(new Event("change", { bubbles: true }));
        await until(content);
        const ms = performance.now() - t0;
        return { ms, worst: meter() };
      };
      const first = await run("resume-a.pdf");
      const second = await run("resume-b.pdf");
      done({ first, second, openingStall });
    })().catch((e) => done({ error: String(e) }));`, base64);
}

export async function benchWorkspace() {
  const bundle = bundleFigures();
  const devstack = await startDevstack();
  const desktop = await startDesktop();
  let host;
  try {
    host = await startHost(desktop);
    await signIn(host, devstack);
    const search = await searchKeystrokes(host);
    if (search.error) throw new Error(search.error);
    const pdf = await pdfExtraction(host, pdfBase64(20));
    if (pdf.error) throw new Error(pdf.error);
    return {
      "initial JS of /desktop, gzip (KB, target <= 250)": bundle.kb.toFixed(1),
      "initial JS files": String(bundle.files),
      "PDF/DOCX readers or PDF writer in initial JS": bundle.lazyInside.length ? bundle.lazyInside.join(", ") : "none",
      "Sessions search keystroke to painted, 1000 sessions, median (ms, target <= 16)": search.median.toFixed(1),
      "Sessions search keystroke to painted, 1000 sessions, worst of 15 (ms)": search.max.toFixed(1),
      "Sessions search keystroke to rows in the DOM, median (ms)": search.commit.toFixed(1),
      "20-page PDF extracted, first file (ms, target <= 1500)": pdf.first.ms.toFixed(0),
      "20-page PDF extracted, second file (ms)": pdf.second.ms.toFixed(0),
      "longest main-thread task during extraction, first file (ms, target <= 50)": pdf.first.worst.toFixed(0),
      "longest main-thread task during extraction, second file (ms, target <= 50)": pdf.second.worst.toFixed(0),
      "longest main-thread task while the editor opens and loads the reader (ms)": pdf.openingStall.toFixed(0),
    };
  } finally {
    await host?.stop();
    await desktop.stop();
    await devstack.stop();
  }
}
