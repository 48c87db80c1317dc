// The start of a browser sign-in from this client: the host makes a one-time key for the
// sign-in address (the browser page seals the token pair to it) and a ticket that comes
// back with the pair when the host could open it, and says whether its hand-off listener
// runs.

import { guarded } from "./guard";
import { invoke } from "./host";

export interface BrowserSignIn {
  /** X25519 public key, URL-safe base64: goes into the sign-in address as `movra_key`. */
  key: string;
  /** Secret of host and front end; a delivered sign-in URL carrying it answers this sign-in. */
  ticket: string;
  /** False when another program holds the hand-off port: only the movra:// link can reach the app. */
  listening: boolean;
}

function isBrowserSignIn(value: unknown): value is BrowserSignIn {
  const v = value as Partial<BrowserSignIn> | null;
  return (
    typeof v?.key === "string" &&
    /^[A-Za-z0-9_-]{43}$/.test(v.key) &&
    typeof v.ticket === "string" &&
    v.ticket !== "" &&
    typeof v.listening === "boolean"
  );
}

/** Null outside the host or when the host cannot begin one (an older host). */
export const beginBrowserSignIn = guarded<[], BrowserSignIn | null>(null, async () => {
  const started = await invoke("begin_desktop_sign_in");
  return isBrowserSignIn(started) ? started : null;
});
