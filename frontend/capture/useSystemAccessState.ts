import { useCallback, useEffect, useRef, useState } from "react";
import {
  getDesktopMicPermissionState,
  getDesktopScreenPermissionState,
  isDesktopRuntime,
  openDesktopMicSystemSettings,
  openDesktopScreenSystemSettings,
  requestDesktopMicGrantDetailed,
  requestDesktopScreenGrant,
  type PermissionKind,
  type PermissionState,
} from "./permissions";

/** What a row shows: a permission state, "checking" before the first answer, or a raw host answer. */
export type AccessState = PermissionState | "checking" | (string & {});

/** After the settings page opens, the states are read again this often, this many times. */
export const SETTINGS_POLL_INTERVAL_MS = 1500;
export const SETTINGS_POLL_COUNT = 10;

export interface SystemAccessState {
  mic: AccessState;
  screen: AccessState;
  busy: boolean;
  refresh(): Promise<void>;
  requestMic(): Promise<void>;
  /** Answers the screen state after the request. */
  requestScreen(): Promise<AccessState>;
  openSettings(kind: PermissionKind): Promise<void>;
}

/**
 * The permission states of one open dialog. Every refresh takes a number; answers of a
 * refresh that a newer refresh or request has overtaken are dropped, so a slow check
 * never paints over a fresher answer.
 */
export function useSystemAccessState(): SystemAccessState {
  const inHost = isDesktopRuntime();
  const [mic, setMic] = useState<AccessState>(inHost ? "checking" : "granted");
  const [screen, setScreen] = useState<AccessState>(inHost ? "checking" : "granted");
  const [busy, setBusy] = useState(false);
  const generation = useRef(0);
  const mounted = useRef(false);
  const poll = useRef<ReturnType<typeof setInterval> | null>(null);

  const refresh = useCallback(async () => {
    if (!inHost) return;
    const ticket = ++generation.current;
    const [micState, screenState] = await Promise.all([getDesktopMicPermissionState(), getDesktopScreenPermissionState()]);
    if (!mounted.current || ticket !== generation.current) return;
    setMic(micState);
    setScreen(screenState);
  }, [inHost]);

  const stopPolling = useCallback(() => {
    if (poll.current !== null) clearInterval(poll.current);
    poll.current = null;
  }, []);

  useEffect(() => {
    mounted.current = true;
    void refresh();
    const onFocus = () => void refresh();
    const onVisibility = () => {
      if (document.visibilityState === "visible") void refresh();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      mounted.current = false;
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
      stopPolling();
    };
  }, [refresh, stopPolling]);

  const requestMic = useCallback(async () => {
    setBusy(true);
    try {
      const result = await requestDesktopMicGrantDetailed();
      const next = result.granted ? "granted" : await getDesktopMicPermissionState();
      if (!mounted.current) return;
      generation.current++;
      setMic(next);
    } finally {
      if (mounted.current) setBusy(false);
    }
  }, []);

  const requestScreen = useCallback(async () => {
    setBusy(true);
    try {
      const next = await requestDesktopScreenGrant();
      if (mounted.current) {
        generation.current++;
        setScreen(next);
      }
      return next;
    } finally {
      if (mounted.current) setBusy(false);
    }
  }, []);

  const openSettings = useCallback(
    async (kind: PermissionKind) => {
      await (kind === "microphone" ? openDesktopMicSystemSettings() : openDesktopScreenSystemSettings());
      if (!mounted.current) return;
      // The settings page changes nothing we are told about: look again for a while.
      stopPolling();
      let remaining = SETTINGS_POLL_COUNT;
      poll.current = setInterval(() => {
        void refresh();
        if (--remaining === 0) stopPolling();
      }, SETTINGS_POLL_INTERVAL_MS);
    },
    [refresh, stopPolling],
  );

  return { mic, screen, busy, refresh, requestMic, requestScreen, openSettings };
}
