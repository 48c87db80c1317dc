// Reactions to session changes in this window, the current user, and sign-out.

import type { AuthChangeEvent, Session } from "@supabase/supabase-js";
import { useEffect, useSyncExternalStore } from "react";
import { isHost } from "../bridge/host";
import { clearCachedAccessToken } from "./apiClient";
import type { WorkspaceUser } from "./records";
import { requestMissingCapturePermissionsInBackground } from "./silentPermissionRequest";
import { useWorkspaceStore } from "./store";
import { supabase } from "./supabase";

/** Keeps the token cache and the workspace store in step with the session. */
export function onSessionChange(session: Session | null): void {
  clearCachedAccessToken();
  const store = useWorkspaceStore.getState();
  if (session) void store.ensureCurrentUser(true);
  else store.resetWorkspace();
}

// One subscription shared by every mounted user of useCurrentUser.
let userHookRefs = 0;
let userHookStop: (() => void) | null = null;

function retainUserSubscription(): () => void {
  if (userHookRefs++ === 0) {
    const { data } = supabase.auth.onAuthStateChange((_event, session) => onSessionChange(session));
    userHookStop = () => data.subscription.unsubscribe();
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    if (--userHookRefs === 0) {
      userHookStop?.();
      userHookStop = null;
    }
  };
}

export function useCurrentUser() {
  const user = useWorkspaceStore((s) => s.currentUser);
  const loading = useWorkspaceStore((s) => s.currentUserLoading);
  const error = useWorkspaceStore((s) => s.currentUserError);
  useEffect(() => {
    const release = retainUserSubscription();
    void useWorkspaceStore.getState().ensureCurrentUser();
    return release;
  }, []);
  return {
    user,
    loading,
    error,
    refetch: () => useWorkspaceStore.getState().ensureCurrentUser(true),
    setUser: (next: WorkspaceUser | null) => useWorkspaceStore.getState().setCurrentUser(next),
  };
}

export type AuthStatus = "unknown" | "signed-in" | "signed-out";

// The workspace window's own view of the session: unknown until the first notification
// (the library's report of the stored session), then signed in or out.
let authStatus: AuthStatus = "unknown";
const authListeners = new Set<() => void>();
let authWatch: (() => void) | null = null;

function setAuthStatus(next: AuthStatus): void {
  if (next === authStatus) return;
  authStatus = next;
  for (const l of [...authListeners]) l();
}

function watchAuth(): void {
  if (authWatch) return;
  const { data } = supabase.auth.onAuthStateChange((_event: AuthChangeEvent, session) => {
    const was = authStatus;
    // A refresh that leaves no session counts as signed out here too.
    setAuthStatus(session ? "signed-in" : "signed-out");
    if (session && was !== "signed-in" && isHost()) requestMissingCapturePermissionsInBackground();
  });
  authWatch = () => data.subscription.unsubscribe();
}

export function subscribeAuthStatus(listener: () => void): () => void {
  watchAuth();
  authListeners.add(listener);
  return () => void authListeners.delete(listener);
}

export function getAuthStatus(): AuthStatus {
  return authStatus;
}

export function useAuthStatus(): AuthStatus {
  return useSyncExternalStore(subscribeAuthStatus, getAuthStatus, () => "unknown");
}

/** Ends this device's session only; a failure is ignored. The window then shows the signed-out screen. */
export async function signOut(): Promise<void> {
  try {
    await supabase.auth.signOut({ scope: "local" });
  } catch {
    // The local session is gone either way.
  }
  clearCachedAccessToken();
  setAuthStatus("signed-out");
}
