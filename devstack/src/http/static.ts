/** The front-end build (MOVRA_FRONTEND_DIST) for the web routes, and built-in help pages. */
import fs from "node:fs";
import type http from "node:http";
import path from "node:path";
import { escapeHtml, sendText } from "./util.js";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".ico": "image/x-icon",
  ".webp": "image/webp",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".map": "application/json; charset=utf-8",
  ".wasm": "application/wasm",
};

export const HELP_PAGES: Record<string, { title: string; body: string[] }> = {
  "/support": {
    title: "Support",
    body: [
      "Contact support for urgent issues, account help, or desktop troubleshooting.",
      "In devstack, support requests are stored in the local feedback table.",
    ],
  },
  "/faqs": {
    title: "FAQs",
    body: [
      "Answers to common setup, performance, and interview workflow questions.",
      "Devstack answers come from a local composer, not an AI model.",
    ],
  },
  "/shortcuts": {
    title: "Application shortcut guide",
    body: [
      "Complete keyboard shortcuts for live overlay and desktop navigation.",
      "Ctrl+Enter asks for an answer; Ctrl+Shift+S takes a screenshot.",
    ],
  },
  "/feedback": { title: "Feedback", body: ["Tell us what to improve and request features that help your interview flow."] },
  "/upcoming-features": {
    title: "Upcoming features",
    body: ["Preview what's next in Movra desktop: smarter context, cleaner workflows, faster responses."],
  },
  "/terms-and-conditions": {
    title: "Terms & conditions",
    body: ["Review service terms, responsibilities, and platform usage expectations."],
  },
  "/privacy-policy": {
    title: "Privacy policy",
    body: [
      "Understand how account, interview, and support data is handled.",
      "Devstack keeps everything in a local PostgreSQL on this machine.",
    ],
  },
};

function helpPage(p: string): string | undefined {
  const page = HELP_PAGES[p];
  if (!page) return undefined;
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(page.title)} · Movra</title>
<style>body{font-family:system-ui,sans-serif;max-width:720px;margin:48px auto;padding:0 16px;line-height:1.5}</style></head>
<body><h1>${escapeHtml(page.title)}</h1>${page.body.map((b) => `<p>${escapeHtml(b)}</p>`).join("")}
<p><small>Movra devstack — local stand-in for the service's help pages.</small></p></body></html>`;
}

/** Resolves a URL path to a file of the build: exact, then ".html", then "/index.html". */
export function resolveStatic(dist: string, urlPath: string): string | undefined {
  let decoded: string;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return undefined;
  }
  if (decoded.includes("\0")) return undefined;
  const root = path.resolve(dist);
  const rel = path.normalize(decoded).replace(/^([/\\])+/, "");
  const base = path.resolve(root, rel);
  if (base !== root && !base.startsWith(root + path.sep)) return undefined;
  for (const cand of [base, `${base}.html`, path.join(base, "index.html")]) {
    try {
      if (fs.statSync(cand).isFile()) return cand;
    } catch {
      /* next */
    }
  }
  return undefined;
}

export function serveStatic(dist: string, req: http.IncomingMessage, res: http.ServerResponse, url: URL) {
  if (req.method !== "GET" && req.method !== "HEAD") return sendText(res, 405, "Method Not Allowed");
  const file = resolveStatic(dist, url.pathname === "/" ? "/index" : url.pathname);
  if (file) {
    const data = fs.readFileSync(file);
    const ext = path.extname(file);
    res.writeHead(200, {
      "Content-Type": TYPES[ext] || "application/octet-stream",
      "Content-Length": String(data.length),
      "Cache-Control": ext === ".html" ? "no-cache" : "public, max-age=3600",
    });
    res.end(req.method === "HEAD" ? undefined : data);
    return;
  }
  const help = helpPage(url.pathname.replace(/\/+$/, ""));
  if (help) return sendText(res, 200, help, "text/html; charset=utf-8");
  const notFound = resolveStatic(dist, "/404.html");
  if (notFound) return sendText(res, 404, fs.readFileSync(notFound, "utf8"), "text/html; charset=utf-8");
  sendText(res, 404, "Not Found");
}
