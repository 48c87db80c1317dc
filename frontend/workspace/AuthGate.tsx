import { useState, type ReactNode } from "react";
import { desktopBridge } from "../bridge/desktopBridge";
import { SERVICE_ORIGIN } from "../config";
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

type OpenState = "idle" | "opening" | "failed";

export function SignedOutScreen() {
  const [state, setState] = useState<OpenState>("idle");
  const origin = serviceOrigin();
  const open = async () => {
    setState("opening");
    setState((await desktopBridge.openExternal(`${origin}${SIGN_IN_PATH}`)) ? "idle" : "failed");
  };
  const status =
    state === "opening"
      ? "Opening your browser…"
      : state === "failed"
        ? `The browser didn't open. Visit ${origin}${SIGN_IN_PATH} and sign in with Google.`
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
