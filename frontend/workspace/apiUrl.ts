import { isHost } from "../bridge/host";
import { PRODUCTION_SERVICE_ORIGIN, SERVICE_ORIGIN } from "../config";

export interface ApiUrlContext {
  inHost: boolean;
  /** The page's own address, when there is one. */
  location?: { protocol: string; host: string };
  serviceOrigin: string;
  productionOrigin: string;
}

// A build made for local development still must not send a packaged client to a
// developer's machine, so the host ignores such a configured origin.
const LOCAL_DEVELOPMENT_HOST = /localhost|127\.0\.0\.1|0\.0\.0\.0/i;

/** The URL to request for an API path, given where the page runs. */
export function resolveApiUrl(path: string, ctx: ApiUrlContext): string {
  const p = path.startsWith("/") ? path : `/${path}`;
  const loc = ctx.location;
  if (!ctx.inHost && loc && (loc.protocol === "http:" || loc.protocol === "https:") && loc.host !== "") return p;
  let origin = ctx.serviceOrigin || ctx.productionOrigin;
  if (ctx.inHost && LOCAL_DEVELOPMENT_HOST.test(ctx.serviceOrigin)) origin = ctx.productionOrigin;
  let base = origin;
  try {
    base = new URL(origin).origin;
  } catch {
    // Not a URL: used as written, which fails visibly at the request.
  }
  return `${base}${p}`;
}

export function getApiUrl(path: string): string {
  return resolveApiUrl(path, {
    inHost: isHost(),
    location: typeof window === "undefined" ? undefined : window.location,
    serviceOrigin: SERVICE_ORIGIN,
    productionOrigin: PRODUCTION_SERVICE_ORIGIN,
  });
}
