/**
 * Public keys of the stand-in, importable by other tests and tools:
 *   import { anonKey, serviceRoleKey } from "devstack/src/keys.ts"
 * Both are HS256 JWTs signed with the devstack JWT secret (fixed development value unless
 * MOVRA_DEVSTACK_JWT_SECRET is set), with a fixed issue time and a far expiry, so they never change.
 */
import crypto from "node:crypto";
import { DEFAULT_JWT_SECRET } from "./config.js";

const b64url = (b: Buffer | string) => Buffer.from(b).toString("base64url");

/** Signs a claims object as a compact HS256 JWT (header {alg, typ} first, as Supabase does). */
export function signHs256(claims: Record<string, unknown>, secret: string): string {
  const head = b64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
  const body = b64url(JSON.stringify(claims));
  const sig = crypto.createHmac("sha256", secret).update(`${head}.${body}`).digest("base64url");
  return `${head}.${body}.${sig}`;
}

export const KEY_ISSUED_AT = 1767225600; // 2026-01-01T00:00:00Z
export const KEY_EXPIRES_AT = 2082758400; // 2036-01-01T00:00:00Z
export const PROJECT_REF = "movradevstacklocal00";

function secretOrDefault(secret?: string) {
  return secret || process.env.MOVRA_DEVSTACK_JWT_SECRET || DEFAULT_JWT_SECRET;
}

/** The project's public "anon" key (a 208-character JWT, like a hosted project's). */
export function anonKey(secret?: string): string {
  return signHs256({ iss: "supabase", ref: PROJECT_REF, role: "anon", iat: KEY_ISSUED_AT, exp: KEY_EXPIRES_AT }, secretOrDefault(secret));
}

/** The service-role key: bypasses row security. For tests and admin scripts only; never ship it. */
export function serviceRoleKey(secret?: string): string {
  return signHs256(
    { iss: "supabase", ref: PROJECT_REF, role: "service_role", iat: KEY_ISSUED_AT, exp: KEY_EXPIRES_AT },
    secretOrDefault(secret),
  );
}
