/** Short-lived tokens for the direct speech endpoint (the stand-in for Deepgram's temporary keys). */
import { jwtVerify } from "jose";
import { signHs256 } from "../keys.js";

export function signSpeechToken(sub: string, ttlSeconds: number, secret: string): string {
  const now = Math.floor(Date.now() / 1000);
  return signHs256({ sub, role: "speech", aud: "speech", scope: "usage:write", iat: now, exp: now + ttlSeconds }, secret);
}

/** Accepts only a valid, unexpired speech token (a Supabase access token is not one). */
export async function verifySpeechToken(token: string | undefined, secret: string): Promise<string | undefined> {
  if (!token) return undefined;
  try {
    const { payload } = await jwtVerify(token, new TextEncoder().encode(secret), { algorithms: ["HS256"], audience: "speech" });
    return payload.role === "speech" && typeof payload.sub === "string" ? payload.sub : undefined;
  } catch {
    return undefined;
  }
}
