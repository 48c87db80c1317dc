import type http from "node:http";

/** Request headers the browser may send (the Supabase client's, plus the service API's). */
export const ALLOWED_HEADERS = [
  "apikey",
  "authorization",
  "x-client-info",
  "x-supabase-api-version",
  "content-type",
  "accept",
  "accept-profile",
  "content-profile",
  "prefer",
  "x-retry-count",
  "range",
  "x-upsert",
  "cache-control",
].join(", ");

/** Response headers a cross-origin page (the desktop webview at movra-app://localhost) may read. */
export const EXPOSED_HEADERS = [
  "content-range",
  "content-length",
  "content-type",
  "x-supabase-api-version",
  "x-movra-ai-mode",
  "x-movra-flow-request-id",
  "x-movra-ai-model",
  "x-movra-ai-provider",
  "x-movra-ai-auth-ms",
  "x-movra-ai-context-ms",
  "x-movra-ai-prep-ms",
].join(", ");

export const ALLOWED_METHODS = "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS";

/**
 * CORS as the hosted services answer it: any origin may call (Supabase answers `*`; the service
 * API reflects the page's origin), no cookies are involved, and preflights are answered at once.
 */
export function corsHeaders(req: http.IncomingMessage): Record<string, string> {
  const origin = req.headers.origin;
  const h: Record<string, string> = {
    "Access-Control-Allow-Origin": origin && origin !== "null" ? origin : "*",
    "Access-Control-Expose-Headers": EXPOSED_HEADERS,
  };
  if (origin) h["Vary"] = "Origin";
  return h;
}

export function preflightHeaders(req: http.IncomingMessage): Record<string, string> {
  const asked = String(req.headers["access-control-request-headers"] || "");
  // Echo what the browser asks for when it is a plain header list (Kong does the same).
  const allow = asked && /^[A-Za-z0-9\-_, ]{1,1000}$/.test(asked) ? asked : ALLOWED_HEADERS;
  const h: Record<string, string> = {
    ...corsHeaders(req),
    "Access-Control-Allow-Methods": ALLOWED_METHODS,
    "Access-Control-Allow-Headers": allow,
    "Access-Control-Max-Age": "3600",
  };
  if (req.headers["access-control-request-private-network"] === "true") h["Access-Control-Allow-Private-Network"] = "true";
  return h;
}
