import type http from "node:http";
import type { App } from "../app.js";
import { bearerToken, clientAddress, HttpError, KB, parseJson, readBody, sendJson } from "../http/util.js";
import { verifyToken } from "./tokens.js";
import { AuthError } from "./service.js";

const tooLarge = () => new AuthError(413, "request_too_large", "Request body too large");
const badJson = () => new AuthError(400, "bad_json", "Could not parse request body as JSON");

/** The API gateway's key check that Supabase puts in front of /auth/v1 and /rest/v1. */
export async function requireApiKey(app: App, req: http.IncomingMessage, url: URL): Promise<void> {
  const key = (req.headers.apikey as string | undefined) || url.searchParams.get("apikey") || undefined;
  if (!key) {
    throw new HttpError(401, { message: "No API key found in request", hint: "No `apikey` request header or url param was found." });
  }
  const v = await verifyToken(key, app.opts.jwtSecret);
  if (!v.ok || (v.claims.role !== "anon" && v.claims.role !== "service_role")) {
    throw new HttpError(401, { message: "Invalid API key", hint: "Double check your Supabase `anon` or `service_role` API key." });
  }
}

async function jsonBody(req: http.IncomingMessage): Promise<Record<string, unknown>> {
  const v = parseJson(await readBody(req, 64 * KB, tooLarge), badJson);
  if (v === undefined) return {};
  if (typeof v !== "object" || v === null || Array.isArray(v)) throw badJson();
  return v as Record<string, unknown>;
}

export async function handleAuth(app: App, req: http.IncomingMessage, res: http.ServerResponse, url: URL, headers: Record<string, string>) {
  const sub = url.pathname.slice("/auth/v1".length) || "/";
  const method = req.method || "GET";
  const reply = (status: number, body: unknown) => sendJson(res, status, body, { ...headers, "X-Supabase-Api-Version": "2024-01-01" });

  // Browser redirects (no API key): the OAuth-style entry point leads to the sign-in page.
  if (sub === "/authorize" && method === "GET") {
    const to = new URL("/login", app.origin);
    for (const k of ["redirect_to", "code_challenge", "code_challenge_method", "provider"]) {
      const v = url.searchParams.get(k);
      if (v) to.searchParams.set(k, v);
    }
    res.writeHead(302, { ...headers, Location: to.pathname + to.search });
    res.end();
    return;
  }
  if (sub === "/health" && method === "GET") return reply(200, { version: "devstack", name: "GoTrue", description: "Movra devstack auth" });

  await requireApiKey(app, req, url);

  if (sub === "/settings" && method === "GET") {
    return reply(200, {
      external: { email: true, phone: false, anonymous_users: false },
      disable_signup: false,
      mailer_autoconfirm: true,
      phone_autoconfirm: false,
      sms_provider: "",
    });
  }
  if (sub === "/signup" && method === "POST") return reply(200, await app.auth.signUp(await jsonBody(req), clientAddress(req)));
  if (sub === "/token" && method === "POST") {
    const grant = url.searchParams.get("grant_type");
    const body = await jsonBody(req);
    if (grant === "password") return reply(200, await app.auth.signInWithPassword(body, clientAddress(req)));
    if (grant === "refresh_token") return reply(200, await app.auth.refresh(body));
    if (grant === "pkce") return reply(200, await app.auth.exchangePkce(body));
    throw new AuthError(400, "validation_failed", "unsupported_grant_type");
  }
  if (sub === "/user" && method === "GET") return reply(200, await app.auth.getUser(bearerToken(req)));
  if (sub === "/user" && method === "PUT") {
    const body = await jsonBody(req);
    return reply(200, await app.auth.updateUser(bearerToken(req), body));
  }
  if (sub === "/logout" && method === "POST") {
    const scope = url.searchParams.get("scope") || "global";
    if (!["global", "local", "others"].includes(scope)) throw new AuthError(400, "validation_failed", "Unsupported logout scope");
    await app.auth.logout(bearerToken(req), scope);
    res.writeHead(204, headers);
    res.end();
    return;
  }
  throw new AuthError(404, "not_found", "Not Found");
}
