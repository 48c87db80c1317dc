// The browser side of the desktop sign-in handoff: after the web sign-in, hand the token
// pair to the running client through its loopback listener, or else through the movra://
// scheme. Tokens go into the request body and the sign-in URL only, never into a log.
//
// Any local program can listen on the loopback port before the client does, so the pair
// goes there only sealed to the one-time key the client put into the sign-in address, and
// the post counts only when the answer carries the proof sealed along with the pair: only
// the client holding the key could read it.

import { HANDOFF_PATH } from "../../config";
import { base64, base64url, randomBytes, sealTo } from "./sealedBox";

/** The client's handoff listener: fixed, the host binds exactly this address. */
export const HANDOFF_URL = `http://127.0.0.1:14201${HANDOFF_PATH}`;
export const HANDOFF_TIMEOUT_MS = 1500;
export const LOGIN_PATH = "/login?source=desktop";

const ACCESS_TOKEN_PARAMS = ["movra_at", "access_token", "token"];
const REFRESH_TOKEN_PARAMS = ["movra_rt", "refresh_token"];
/** The client's one-time public key, carried from the sign-in address to this page. */
export const KEY_PARAM = "movra_key";

export interface HandoffTokens {
  accessToken: string;
  refreshToken: string;
  /** The client's one-time key, or "" when the sign-in did not start in a client that sent one. */
  key: string;
  /** The page's address without any token parameter: path plus the remaining query. */
  cleanedAddress: string;
}

function firstNonEmpty(params: URLSearchParams, names: string[]): string {
  for (const name of names) {
    const value = params.get(name);
    if (value) return value;
  }
  return "";
}

export function readHandoffTokens(pathname: string, search: string): HandoffTokens {
  const params = new URLSearchParams(search);
  const accessToken = firstNonEmpty(params, ACCESS_TOKEN_PARAMS);
  const refreshToken = firstNonEmpty(params, REFRESH_TOKEN_PARAMS);
  const key = params.get(KEY_PARAM) ?? "";
  for (const name of [...ACCESS_TOKEN_PARAMS, ...REFRESH_TOKEN_PARAMS, KEY_PARAM]) params.delete(name);
  const rest = params.toString();
  return { accessToken, refreshToken, key, cleanedAddress: rest ? `${pathname}?${rest}` : pathname };
}

export function buildSignInUrl(accessToken: string, refreshToken: string): string {
  return `movra://auth?access_token=${encodeURIComponent(accessToken)}&refresh_token=${encodeURIComponent(refreshToken)}`;
}

/**
 * True when the client that made `key` took the pair: a 2xx in time whose body is the proof
 * sealed along with the pair. A listener without the key (another program on the port)
 * gets nothing it can read and cannot answer the proof; any such outcome is false.
 */
export async function postHandoff(accessToken: string, refreshToken: string, key: string): Promise<boolean> {
  try {
    const proof = base64url(randomBytes(16));
    const plaintext = JSON.stringify({ access_token: accessToken, refresh_token: refreshToken, proof });
    const sealed = base64(sealTo(new TextEncoder().encode(plaintext), key));
    const response = await fetch(HANDOFF_URL, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ sealed }),
      signal: AbortSignal.timeout(HANDOFF_TIMEOUT_MS),
    });
    return response.ok && (await response.text()) === proof;
  } catch {
    return false;
  }
}

export type HandoffState = "loading" | "opened" | "ready" | "error";

export interface HandoffView {
  state: HandoffState;
  message: string;
  /** Target of the "Open Movra" link once the pair is known. */
  signInUrl: string | null;
}

export const INITIAL_VIEW: HandoffView = { state: "loading", message: "Linking your account...", signInUrl: null };

export interface HandoffPage {
  pathname: string;
  search: string;
  /** Rewrites the address bar without loading anything. */
  replaceAddress(address: string): void;
  show(view: HandoffView): void;
  post(accessToken: string, refreshToken: string, key: string): Promise<boolean>;
  /** Runs the callback on the next animation frame. */
  nextFrame(callback: () => void): void;
  navigate(url: string): void;
  /** True once the user has left the page. */
  hasLeft(): boolean;
}

/** The whole handoff, once per page load. */
export async function runHandoff(page: HandoffPage): Promise<void> {
  const { accessToken, refreshToken, key, cleanedAddress } = readHandoffTokens(page.pathname, page.search);
  page.replaceAddress(cleanedAddress);
  if (!accessToken || !refreshToken) {
    page.show({
      state: "error",
      message: "Not signed in yet. Please sign in again from the desktop login button.",
      signInUrl: null,
    });
    return;
  }
  const signInUrl = buildSignInUrl(accessToken, refreshToken);
  page.show({ state: "loading", message: "Sign-in worked. Opening Movra…", signInUrl });
  // Without a key nothing is posted: the pair would go in the clear to whoever listens.
  const posted = key !== "" && (await page.post(accessToken, refreshToken, key));
  if (page.hasLeft()) return;
  if (posted) {
    page.show({
      state: "opened",
      message: "You're signed in. You can close this window and return to the desktop app.",
      signInUrl,
    });
    return;
  }
  page.show({
    state: "ready",
    message: key
      ? "Sign-in did not reach the Movra app. Click Open Movra to finish signing in there."
      : "Sign-in worked. Click Open Movra so the desktop app can leave the welcome screen.",
    signInUrl,
  });
  // The browser hands the movra:// address to the client through the custom scheme.
  page.nextFrame(() => page.navigate(signInUrl));
}

/** Where "/desktop-auth" sends the browser: the web sign-in, keeping the caller's redirect and the client's key. */
export function loginAddress(base: string, search: string): string {
  const params = new URLSearchParams(search);
  const redirect = params.get("redirect");
  const key = params.get(KEY_PARAM);
  let target = `${base.replace(/\/+$/, "")}${LOGIN_PATH}`;
  if (redirect !== null) target += `&redirect=${encodeURIComponent(redirect)}`;
  if (key) target += `&${KEY_PARAM}=${encodeURIComponent(key)}`;
  return target;
}
