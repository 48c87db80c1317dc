import { jwtVerify, errors } from "jose";
import type { Claims } from "../db/database.js";

export type TokenCheck =
  { ok: true; claims: Claims & { exp?: number; session_id?: string } } | { ok: false; reason: "missing" | "expired" | "invalid" };

/**
 * Verifies an HS256 JWT signed with the devstack secret. Unsigned ("alg":"none"), other
 * algorithms, forged signatures, malformed tokens and past `exp` are refused.
 */
export async function verifyToken(token: string | undefined, secret: string): Promise<TokenCheck> {
  if (!token) return { ok: false, reason: "missing" };
  try {
    const { payload } = await jwtVerify(token, new TextEncoder().encode(secret), { algorithms: ["HS256"] });
    const role = payload.role;
    if (role !== "anon" && role !== "authenticated" && role !== "service_role") return { ok: false, reason: "invalid" };
    if (role === "authenticated" && (typeof payload.sub !== "string" || !/^[0-9a-f-]{36}$/i.test(payload.sub))) {
      return { ok: false, reason: "invalid" };
    }
    return { ok: true, claims: payload as TokenCheck extends { ok: true; claims: infer C } ? C : never };
  } catch (e) {
    if (e instanceof errors.JWTExpired) return { ok: false, reason: "expired" };
    return { ok: false, reason: "invalid" };
  }
}
