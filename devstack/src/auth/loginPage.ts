/**
 * The service's web sign-in page, `/login?source=desktop`: e-mail and password (the account is
 * created on first use). Like the real service it ends by sending the browser to
 * `/desktop-auth/success?access_token=..&refresh_token=..` on the same origin, the front end's
 * handoff page, with the desktop client's one-time key `movra_key` when the client sent one. With `code_challenge` and `redirect_to` (the PKCE flow of the Supabase client) it
 * answers with `?code=` on the redirect target instead.
 */
import type http from "node:http";
import type { App } from "../app.js";
import { clientAddress, escapeHtml, HttpError, KB, readBody, sendText } from "../http/util.js";
import { AuthError } from "./service.js";

const CARRIED = ["source", "redirect", "redirect_to", "code_challenge", "code_challenge_method", "movra_key"] as const;

/** The desktop client's one-time X25519 public key (URL-safe base64, 32 bytes), which the success page seals the pair to. */
const CLIENT_KEY = /^[A-Za-z0-9_-]{43}$/;

function page(params: URLSearchParams, message = "", email = ""): string {
  const hidden = CARRIED.map((k) => {
    const v = params.get(k);
    return v ? `<input type="hidden" name="${k}" value="${escapeHtml(v)}">` : "";
  }).join("");
  const desktop = params.get("source") === "desktop";
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">
<title>Sign in · Movra (devstack)</title>
<style>
body{font-family:system-ui,sans-serif;background:#0f1115;color:#e8e8ea;display:flex;min-height:100vh;align-items:center;justify-content:center;margin:0}
main{background:#181b22;padding:32px;border-radius:14px;width:340px;box-shadow:0 10px 40px #0008}
h1{font-size:20px;margin:0 0 4px}p{color:#9aa0ab;font-size:13px;margin:0 0 20px}
label{display:block;font-size:13px;margin:12px 0 4px}input[type=email],input[type=password]{width:100%;box-sizing:border-box;padding:10px;border-radius:8px;border:1px solid #2b303b;background:#0f1115;color:inherit}
button{margin-top:20px;width:100%;padding:11px;border:0;border-radius:8px;background:#6d5dfc;color:#fff;font-weight:600;cursor:pointer}
.err{background:#3a1d22;color:#ffb4bd;padding:8px 10px;border-radius:8px;font-size:13px;margin-bottom:8px}
small{display:block;margin-top:16px;color:#6b7280;font-size:11px}
</style></head><body><main>
<h1>Sign in to Movra</h1>
<p>${desktop ? "You will be sent back to the desktop app." : "Local development sign-in."} New e-mail addresses get an account on first use.</p>
${message ? `<div class="err" role="alert">${escapeHtml(message)}</div>` : ""}
<form method="post" action="/login">${hidden}
<label for="email">Email</label><input id="email" name="email" type="email" autocomplete="email" required value="${escapeHtml(email)}">
<label for="password">Password</label><input id="password" name="password" type="password" autocomplete="current-password" minlength="6" required>
<button type="submit">Continue</button>
</form>
<small>Movra devstack — local stand-in for the Movra service. Not the real sign-in.</small>
</main></body></html>`;
}

const originOf = (u: URL) => `${u.protocol}//${u.host}`;

/**
 * Where the page may send the browser afterwards, like the auth service's redirect allow-list:
 * this service, the desktop app's pages and sign-in links, and the origins of the setting
 * MOVRA_DEVSTACK_REDIRECT_URLS. A PKCE code sent anywhere else could be exchanged by whoever
 * started the flow.
 */
function allowedRedirect(app: App, target: string): URL | undefined {
  try {
    const u = new URL(target, app.origin);
    const allowed = [app.origin, "movra-app://localhost", "movra://auth", ...app.opts.redirectUrls];
    if (allowed.some((a) => originOf(new URL(a)) === originOf(u))) return u;
  } catch {
    /* not a URL */
  }
  return undefined;
}

export async function handleLogin(app: App, req: http.IncomingMessage, res: http.ServerResponse, url: URL) {
  const html = { "Cache-Control": "no-store", "X-Frame-Options": "DENY" };
  if (req.method === "GET" || req.method === "HEAD") {
    return sendText(res, 200, page(url.searchParams), "text/html; charset=utf-8", html);
  }
  if (req.method !== "POST") throw new HttpError(405, { error: "Method not allowed" });
  // Only this page's own form may post here (`null` is a sandboxed frame or another opaque origin).
  const origin = req.headers.origin;
  if (origin !== undefined && origin !== app.origin) throw new HttpError(403, { error: "Cross-origin sign-in refused" });
  const body = await readBody(req, 16 * KB, () => new HttpError(413, { error: "Request body too large" }));
  const form = new URLSearchParams(body.toString("utf8"));
  const email = (form.get("email") || "").trim();
  const password = form.get("password") || "";
  let session;
  try {
    session = await app.auth.signInOrSignUp(email, password, clientAddress(req));
  } catch (e) {
    if (e instanceof AuthError) {
      const msg = String((e.body as { msg: string }).msg);
      return sendText(res, e.status === 422 || e.status === 429 ? e.status : 400, page(form, msg, email), "text/html; charset=utf-8", html);
    }
    throw e;
  }
  let location: string;
  const challenge = form.get("code_challenge");
  const redirectTo = form.get("redirect_to");
  const target = redirectTo ? allowedRedirect(app, redirectTo) : undefined;
  if (challenge && target) {
    const code = await app.auth.createAuthCode(session.user.id, challenge, form.get("code_challenge_method") || "s256");
    target.searchParams.set("code", code);
    location = target.toString();
  } else if (form.get("source") === "desktop") {
    const q = new URLSearchParams({ access_token: session.access_token, refresh_token: session.refresh_token });
    const key = form.get("movra_key") ?? "";
    if (CLIENT_KEY.test(key)) q.set("movra_key", key);
    location = `/desktop-auth/success?${q}`;
  } else {
    const back = allowedRedirect(app, form.get("redirect") || "/desktop");
    const dest = back && back.origin === app.origin ? back.pathname + back.search : "/desktop";
    const frag = new URLSearchParams({
      access_token: session.access_token,
      refresh_token: session.refresh_token,
      expires_in: String(session.expires_in),
      expires_at: String(session.expires_at),
      token_type: "bearer",
      type: "signup",
    });
    location = `${dest}#${frag}`;
  }
  res.writeHead(303, { Location: location, "Cache-Control": "no-store" });
  res.end();
}
