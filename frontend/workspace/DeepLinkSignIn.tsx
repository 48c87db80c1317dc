import { useEffect, useState } from "react";
import { MAIN_LABEL } from "../bridge/desktopBridge";
import { currentLabel, isHost } from "../bridge/host";
import { AccountSwitchDialog } from "./AccountSwitchDialog";
import { createDeepLinkSignIn, listenForDeepLinks, type AccountSwitch } from "./deepLink";
import { supabase } from "./supabase";

function sessionStorageOrNull(): Storage | null {
  try {
    return typeof sessionStorage === "undefined" ? null : sessionStorage;
  } catch {
    return null;
  }
}

// Who answers "switch accounts?" in this window: the mounted listener of the workspace
// window. Other windows (the overlay) have nobody to ask and keep their account.
let askSwitch: ((accounts: AccountSwitch) => Promise<boolean>) | null = null;

// One deep-link state per window, whatever mounts and unmounts.
let signIn: ReturnType<typeof createDeepLinkSignIn> | null = null;

export function deepLinkSignIn() {
  signIn ??= createDeepLinkSignIn({
    auth: supabase.auth,
    storage: sessionStorageOrNull(),
    nextFrame: (fn) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => fn()) : setTimeout(fn, 0)),
    path: () => window.location.pathname,
    replacePath: (path) => window.history.replaceState(window.history.state, "", path),
    log: console,
    confirmSwitch: (accounts) => (askSwitch ? askSwitch(accounts) : Promise.resolve(false)),
  });
  return signIn;
}

interface Question {
  accounts: AccountSwitch;
  answer(switchAccount: boolean): void;
}

/** Accepts the sign-in URLs the host delivers, for as long as it is mounted. */
export function DeepLinkSignInListener() {
  const [question, setQuestion] = useState<Question | null>(null);

  useEffect(() => {
    if (!isHost() || currentLabel() !== MAIN_LABEL) return;
    let open: ((switchAccount: boolean) => void) | null = null;
    askSwitch = (accounts) =>
      new Promise<boolean>((resolve) => {
        open?.(false);
        open = (switchAccount) => {
          open = null;
          setQuestion(null);
          resolve(switchAccount);
        };
        setQuestion({ accounts, answer: open });
      });
    return () => {
      askSwitch = null;
      // A question nobody can answer any more keeps the current account.
      open?.(false);
    };
  }, []);

  useEffect(() => {
    if (!isHost()) return;
    const handler = deepLinkSignIn();
    return listenForDeepLinks((url) => void handler.handle(url));
  }, []);

  return question ? <AccountSwitchDialog accounts={question.accounts} onAnswer={question.answer} /> : null;
}
