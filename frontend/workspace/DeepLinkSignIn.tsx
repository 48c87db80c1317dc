import { useEffect } from "react";
import { isHost } from "../bridge/host";
import { createDeepLinkSignIn, listenForDeepLinks } from "./deepLink";
import { supabase } from "./supabase";

function sessionStorageOrNull(): Storage | null {
  try {
    return typeof sessionStorage === "undefined" ? null : sessionStorage;
  } catch {
    return null;
  }
}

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
  });
  return signIn;
}

/** Accepts the sign-in URLs the host delivers, for as long as it is mounted. */
export function DeepLinkSignInListener() {
  useEffect(() => {
    if (!isHost()) return;
    const handler = deepLinkSignIn();
    return listenForDeepLinks((url) => void handler.handle(url));
  }, []);
  return null;
}
