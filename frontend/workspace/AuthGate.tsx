import { useEffect, useRef, useState, type ReactNode } from "react";
import { desktopBridge } from "../bridge/desktopBridge";
import { SERVICE_ORIGIN } from "../config";
import { deepLinkSignIn } from "./DeepLinkSignIn";
import { useAuthStatus } from "./session";
import "./workspace.css";

export const SIGN_IN_PATH = "/login?source=desktop";

function serviceOrigin(): string {
  try {
    return new URL(SERVICE_ORIGIN).origin;
  } catch {
    return SERVICE_ORIGIN;
  }
}

export function Splash() {
  return (
    <div className="auth-splash" data-movra-drag-region aria-label="Starting Movra" role="status">
      <img className="auth-splash__logo" src="/logo-icon.svg" alt="" draggable={false} />
      <div className="auth-splash__line" />
    </div>
  );
}

type CopyState = "idle" | "copied" | "manual";

/** Puts the text on the clipboard: the Clipboard API where the page may use it, else the selection's copy command. */
async function copyText(text: string, field: HTMLInputElement | null): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // Not offered here (no secure context, or refused): fall back to the selected field.
  }
  if (!field) return false;
  field.focus();
  field.select();
  try {
    return document.execCommand("copy");
  } catch {
    return false;
  }
}

/**
 * The sign-in address to open by hand when no browser could be started for it (no
 * browser installed, or no handler, as in containers and on minimal desktops).
 */
export function SignInAddress({ url }: { url: string }) {
  const field = useRef<HTMLInputElement>(null);
  const [copy, setCopy] = useState<CopyState>("idle");
  useEffect(() => {
    if (copy !== "copied") return;
    const reset = setTimeout(() => setCopy("idle"), 2000);
    return () => clearTimeout(reset);
  }, [copy]);
  const onCopy = async () => {
    const copied = await copyText(url, field.current);
    // When nothing could copy, the address stays selected for the user's own copy keys.
    if (!copied) field.current?.select();
    setCopy(copied ? "copied" : "manual");
  };
  return (
    <div className="signed-out__address">
      <input
        ref={field}
        className="signed-out__address-field"
        value={url}
        readOnly
        aria-label="Sign-in address"
        onFocus={(e) => e.currentTarget.select()}
      />
      <button type="button" className="signed-out__copy" onClick={() => void onCopy()}>
        {copy === "copied" ? "Copied" : copy === "manual" ? "Press Ctrl+C" : "Copy"}
      </button>
    </div>
  );
}

type OpenState = "idle" | "opening" | "failed";

export const NOT_LISTENING_NOTICE =
  "Another program is using the port Movra listens on for your browser, so the sign-in cannot come back by itself. After signing in, click Open Movra on that page.";

/**
 * Starts a sign-in of this window in the browser: each one gets its own one-time key, which
 * the sign-in page seals the token pair to, and its pair then signs in without a question.
 * Answers the address to open and whether the hand-off listener runs.
 */
export async function beginBrowserSignIn(): Promise<{ url: string; listening: boolean }> {
  const address = `${serviceOrigin()}${SIGN_IN_PATH}`;
  const started = await desktopBridge.beginBrowserSignIn();
  if (!started) return { url: address, listening: true };
  deepLinkSignIn().expect(started.ticket);
  return { url: `${address}&movra_key=${started.key}`, listening: started.listening };
}

export function SignedOutScreen() {
  const [state, setState] = useState<OpenState>("idle");
  // The host may only learn later that no browser came up (the opener fails after it
  // started), so after any attempt the address stays at hand.
  const [attempted, setAttempted] = useState(false);
  const [notListening, setNotListening] = useState(false);
  const [signInUrl, setSignInUrl] = useState(`${serviceOrigin()}${SIGN_IN_PATH}`);
  const open = async () => {
    setState("opening");
    setAttempted(true);
    const { url, listening } = await beginBrowserSignIn();
    setNotListening(!listening);
    setSignInUrl(url);
    setState((await desktopBridge.openExternal(url)) ? "idle" : "failed");
  };
  const status =
    state === "opening"
      ? "Opening your browser…"
      : state === "failed"
        ? `The browser didn't open. Visit ${signInUrl} and sign in with Google.`
        : "Sign in with Google in the browser. If this window stays here, click Open Movra on that page.";
  return (
    <section className="signed-out">
      <img className="signed-out__logo" src="/logo-icon.svg" alt="" draggable={false} />
      <h1 className="signed-out__title">Welcome to Movra</h1>
      <p className="signed-out__lead">Your real-time interview copilot. Sign in to open your workspace.</p>
      <button
        type="button"
        className="signed-out__button"
        disabled={state === "opening"}
        aria-busy={state === "opening"}
        onClick={() => void open()}
      >
        {state === "opening" && <span className="signed-out__spinner" aria-hidden />}
        Continue in browser
      </button>
      <p className="signed-out__status" role="status">
        {status}
      </p>
      {notListening && (
        <p className="signed-out__status signed-out__status--warning" role="alert">
          {NOT_LISTENING_NOTICE}
        </p>
      )}
      {attempted && state === "idle" && <p className="signed-out__status">No browser opened? Open this address in one:</p>}
      {attempted && state !== "opening" && <SignInAddress url={signInUrl} />}
    </section>
  );
}

/** Splash until the stored session is known, then the signed-out screen or the workspace. */
export function AuthGate({ children }: { children: ReactNode }) {
  const status = useAuthStatus();
  if (status === "unknown") return <Splash />;
  if (status === "signed-out") return <SignedOutScreen />;
  return <>{children}</>;
}
