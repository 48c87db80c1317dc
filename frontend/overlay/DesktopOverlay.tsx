// The screen of the live session, in the overlay window (/desktop?overlay=overlay). It
// starts capture, presence and the answer engine, keeps the window on top and out of
// captures, takes keys, shortcuts and commands from the other window, and draws the
// layout from its controller's state.

import { useEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import { desktopBridge, LIVE_OVERLAY_READY_EVENT } from "../bridge/desktopBridge";
import { currentWindow, emit, getHost } from "../bridge/host";
import { liveFlow } from "../live/flowLog";
import { useInterviewStore } from "../live/interviewStore";
import { useLivePresence } from "../live/presence";
import { resumeSpeechTerms } from "../live/resume";
import {
  capClientQaHistoryForApi,
  capLiveScreenshots,
  clearAllPrefetches,
  liveInterviewSessionExtraContext,
  prefetchQuestionSimilarity,
  useAIAssistant,
} from "../live/useAIAssistant";
import { useDeepgram } from "../transcription/useDeepgram";
import { beginBrowserSignIn } from "../workspace/AuthGate";
import { supabase } from "../workspace/supabase";
import { useWorkspaceStore } from "../workspace/store";
import { localStorageOrUndefined } from "../shared/persistedRecord";
import { copyText } from "../shared/clipboard";
import { randomUuid } from "./ids";
import {
  dispatchLiveOverlayCommand,
  parseLiveOverlayCommand,
  resetLiveOverlayCommandDedupe,
  subscribeLiveOverlayCommands,
  type SnapEdge,
} from "./commands";
import { sessionLabel } from "./liveView";
import { overlayKeyAction, type KeyAction } from "./overlayKeys";
import { createOverlaySession, type OverlaySession } from "./overlaySession";
import { useOverlayStore } from "./overlayStore";
import { sessionSaver, usePendingSessionSaveRetries } from "./pendingSaves";
import { overlayToneOf } from "./plates";
import {
  isMacPlatform,
  rebindLiveOverlayGlobalShortcuts,
  startLiveOverlayGlobalShortcuts,
  onLiveOverlayShortcutsChanged,
  stopLiveOverlayGlobalShortcuts,
  type ChosenAccelerators,
  type LiveOverlayShortcutRegistration,
} from "./shortcuts";
import { clickThroughWayBack } from "./wayBack";
import { OverlayLayout } from "./layout/OverlayLayout";
import { ErrorBoundary } from "../ui/ErrorBoundary";
import { applyOverlayPageStyling } from "./layout/pageStyling";
import type { OverlayActions, OverlayViewModel } from "./layout/types";
import type { SizeMode } from "./commands";

const REASSERT_MS = 500;
/** How often the call asks the service whether its account is still signed in. */
const ACCOUNT_CHECK_MS = 30_000;
const DEGRADED_CHECKS = 6;
/** How long a hidden window (which paints no frames) waits before it counts as rendered. */
const HIDDEN_READY_MS = 150;

/** The registered and chosen accelerators, and how many registrations (start and each rebind) have settled. */
interface ShortcutsSeen {
  chosen: ChosenAccelerators;
  registered: string[];
  runs: number;
}
const settled = (state: LiveOverlayShortcutRegistration) => (seen: ShortcutsSeen) => ({
  chosen: state as ChosenAccelerators,
  registered: state.registered,
  runs: seen.runs + 1,
});

/** Switches click-through off when nothing could switch it back; answers whether it did. */
function refuseClickThroughWithoutWayBack(state: LiveOverlayShortcutRegistration): boolean {
  if (!desktopBridge.isDesktop() || !useOverlayStore.getState().noPointerMode) return false;
  if (clickThroughWayBack(state.registered, getHost()?.capabilities?.actionCommand) !== null) return false;
  console.warn("Click-through switched off: no shortcut and no command can switch it back");
  useOverlayStore.getState().setNoPointerMode(false);
  return true;
}

function createPageSession(): OverlaySession {
  return createOverlaySession({
    interview: useInterviewStore,
    settings: useOverlayStore,
    window: {
      inHost: desktopBridge.isDesktop,
      screenshotSupported: desktopBridge.isScreenshotCaptureSupported,
      captureScreenshot: desktopBridge.captureScreenshot,
      snapshotAndHide: desktopBridge.snapshotAndHide,
      restoreOverlayBounds: desktopBridge.restoreOverlayBounds,
      setLiveOverlayMode: desktopBridge.setLiveOverlayMode,
      snapOverlay: desktopBridge.snapOverlay,
      nudgeLiveOverlay: desktopBridge.nudgeLiveOverlay,
      setOverlayMousePassthrough: desktopBridge.setOverlayMousePassthrough,
      closeLiveOverlayWindows: desktopBridge.closeLiveOverlayWindows,
    },
    prefetch: {
      clearAllPrefetches,
      prefetchQuestionSimilarity,
      capLiveScreenshots: (shots) => capLiveScreenshots(shots),
      capQaHistory: (pairs) => capClientQaHistoryForApi(pairs),
      extraContext: () => liveInterviewSessionExtraContext("primary"),
    },
    save: {
      storage: localStorageOrUndefined,
      async userId() {
        try {
          const { data } = await supabase.auth.getSession();
          return data.session?.user.id ?? "";
        } catch {
          return "";
        }
      },
      save: (snapshot) => sessionSaver.save(snapshot),
    },
    dispatch: dispatchLiveOverlayCommand,
    copy: copyText,
    flow: liveFlow,
    newId: randomUuid,
    now: Date.now,
    timers: {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
    answerScroller: () => document.querySelector<HTMLElement>("[data-movra-answer-scroll]"),
    nextFrame: (fn) => requestAnimationFrame(() => fn()),
    navigate: (path) => window.location.assign(path),
  });
}

function focusContext(target: EventTarget | null) {
  const el = target instanceof Element ? target : null;
  const field = el?.closest("input, textarea, [contenteditable=''], [contenteditable='true'], [role='textbox']");
  return {
    focusOnControl: !!el?.closest("button, a, [data-no-drag]"),
    focusInTextField:
      !!field && !(field instanceof HTMLInputElement && ["button", "checkbox", "radio", "range", "submit"].includes(field.type)),
  };
}

export function DesktopOverlay() {
  const [session] = useState(createPageSession);
  const assistant = useAIAssistant();
  const resumeText = useInterviewStore((s) => s.config.resume);
  const speechResume = useMemo(() => resumeSpeechTerms(resumeText), [resumeText]);
  const interviewerDeviceId = useOverlayStore((s) => s.interviewerDeviceId);
  const { channels, settleSpeech } = useDeepgram(true, {
    lowLatency: true,
    rawCandidateMic: true,
    exclusiveOwner: true,
    resume: speechResume,
    interviewerDeviceId,
  });
  useLivePresence(true);
  usePendingSessionSaveRetries();

  const inHost = desktopBridge.isDesktop();
  const mac = isMacPlatform();
  const screen = useStore(session.screen);
  const settings = useOverlayStore();
  const interview = useInterviewStore((s) => s.session);
  const config = useInterviewStore((s) => s.config);
  const [openedAt] = useState(() => Date.now());
  const [shortcuts, setShortcuts] = useState<ShortcutsSeen>({ chosen: {}, registered: [], runs: 0 });
  const [clickThroughRefused, setClickThroughRefused] = useState(false);
  const actionCommand = getHost()?.capabilities?.actionCommand;
  const [snappedTo, setSnappedTo] = useState<SnapEdge | "centre" | null>(null);

  // The engine of this mount; its functions are stable for the screen's life.
  const { getSuggestion, primePrefetch, warmupSession, getState } = assistant;
  useEffect(() => {
    session.setEngine({ getSuggestion, primePrefetch, getState });
  }, [session, getSuggestion, primePrefetch, getState]);
  useEffect(() => {
    session.setSpeech({ settle: (waitMs) => settleSpeech("interviewer", waitMs) });
  }, [session, settleSpeech]);

  // Opening: warm-up, the user, page styling, presence of the window, ready, timers.
  useEffect(() => {
    void warmupSession();
    void useWorkspaceStore.getState().ensureCurrentUser();
    const undoStyling = applyOverlayPageStyling();
    const timers: Array<ReturnType<typeof setInterval> | ReturnType<typeof setTimeout>> = [];
    let frame = 0;
    let cancelled = false;

    timers.push(setInterval(() => session.tick(), 1000));

    if (inHost) {
      void desktopBridge.setOpacity(1);
      void desktopBridge.setAlwaysOnTop(true);
      void desktopBridge.reassertOverlayPresence(true);
      // Two painted frames; a window created hidden paints none, so a short timer stands in.
      const announce = () => {
        if (cancelled || session.screen.getState().ready) return;
        session.setReady();
        void emit(LIVE_OVERLAY_READY_EVENT).catch(() => {});
        void desktopBridge.setOverlayVisibility(true);
      };
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(announce);
      });
      timers.push(setTimeout(announce, HIDDEN_READY_MS));
      timers.push(setInterval(() => void desktopBridge.reassertOverlayPresence(true), REASSERT_MS));
      let checks = 0;
      const check = async () => {
        checks++;
        if (await desktopBridge.isCaptureProtectionDegraded()) {
          if (!cancelled) session.setDegraded();
          clearInterval(degradedTimer);
        } else if (checks >= DEGRADED_CHECKS) clearInterval(degradedTimer);
      };
      const degradedTimer = setInterval(() => void check(), REASSERT_MS);
      timers.push(degradedTimer);
      void check();
    } else {
      session.setReady();
    }

    return () => {
      cancelled = true;
      cancelAnimationFrame(frame);
      for (const t of timers) {
        clearInterval(t);
        clearTimeout(t);
      }
      session.close();
      resetLiveOverlayCommandDedupe();
      void stopLiveOverlayGlobalShortcuts();
      undoStyling();
      if (inHost) {
        void desktopBridge.setOverlayMousePassthrough(false);
        void desktopBridge.setAlwaysOnTop(false);
        void desktopBridge.setOpacity(1);
      }
      clearAllPrefetches();
    };
  }, [session, inHost, warmupSession]);

  // The account: the first one seen records the session; a sign-out (here or on another
  // device) or another account keeps the call on screen and the session for its account.
  // A sign-out elsewhere shows only when the service is asked: the call asks now and then
  // (the client then reports the session gone), so the user learns of it during the call.
  useEffect(() => {
    const { data } = supabase.auth.onAuthStateChange((_event, auth) => {
      session.accountChanged(auth ? { id: auth.user.id, email: auth.user.email ?? "" } : null);
    });
    const check = setInterval(() => void supabase.auth.getUser().catch(() => {}), ACCOUNT_CHECK_MS);
    return () => {
      clearInterval(check);
      data.subscription.unsubscribe();
    };
  }, [session]);

  // Stealth always on, and told to the host whenever it changes.
  useEffect(() => {
    if (!settings.isStealth) useOverlayStore.getState().setStealth();
    if (inHost) void desktopBridge.setStealthMode(true);
  }, [settings.isStealth, inHost]);

  // The size mode sizes the window.
  const previousMode = useRef<string | null>(null);
  useEffect(() => {
    session.modeChanged(settings.mode, previousMode.current);
    previousMode.current = settings.mode;
  }, [session, settings.mode]);

  // Click-through: clicks pass to the windows below; its shortcut or the `--action` command
  // is the way back, and without either it is switched off again at once.
  const previousThrough = useRef(false);
  useEffect(() => {
    if (previousThrough.current === settings.noPointerMode) return;
    previousThrough.current = settings.noPointerMode;
    session.clickThroughChanged(settings.noPointerMode, () => {
      void rebindLiveOverlayGlobalShortcuts().then((state) => {
        setShortcuts(settled(state));
        setClickThroughRefused(refuseClickThroughWithoutWayBack(state));
      });
    });
    if (inHost) void desktopBridge.setOverlayMousePassthrough(settings.noPointerMode);
  }, [session, settings.noPointerMode, inHost]);

  // A key the desktop refuses after the fact (a portal's user declined it).
  useEffect(
    () =>
      onLiveOverlayShortcutsChanged((state) => {
        setShortcuts((seen) => ({ ...seen, chosen: state, registered: state.registered }));
        if (refuseClickThroughWithoutWayBack(state)) setClickThroughRefused(true);
      }),
    [],
  );

  // Recording follows the pause switch; the capture controller follows recording.
  useEffect(() => {
    useInterviewStore.getState().setRecording(!settings.isPaused);
  }, [settings.isPaused]);

  // Once ready: commands from every source, and the global shortcuts.
  useEffect(() => {
    if (!screen.ready || !inHost) return;
    let closed = false;
    const off = subscribeLiveOverlayCommands((command) => session.handleCommand(command));
    const offCross = desktopBridge.onOverlayCommand((payload) => {
      const command = parseLiveOverlayCommand(payload);
      if (command) dispatchLiveOverlayCommand(command, "cross-window");
    });
    void startLiveOverlayGlobalShortcuts().then((state) => {
      if (closed) void stopLiveOverlayGlobalShortcuts();
      else setShortcuts(settled(state));
    });
    return () => {
      closed = true;
      off();
      offCross();
    };
  }, [screen.ready, inHost, session]);

  // Outside the host the screen's own keys and buttons still go through the bus.
  useEffect(() => {
    if (inHost || !screen.ready) return;
    return subscribeLiveOverlayCommands((command) => session.handleCommand(command));
  }, [inHost, screen.ready, session]);

  // Keys, in the capture phase on the window and the document, each event once.
  useEffect(() => {
    const seen = new WeakSet<Event>();
    const run = (action: KeyAction) => {
      const s = session.screen.getState();
      switch (action.type) {
        case "dispatch":
          dispatchLiveOverlayCommand(action.command, "window-keyboard");
          return;
        case "toggle-move-mode":
          session.setMoveMode(!s.moveMode);
          return;
        case "leave-move-mode":
          session.setMoveMode(false);
          return;
        case "size":
          session.setMode(action.mode);
          return;
        case "nudge":
          void desktopBridge.nudgeLiveOverlay(action.dx * window.devicePixelRatio, action.dy * window.devicePixelRatio);
          return;
        case "answer":
          void session.answer();
          return;
        case "copy":
          void session.copy();
          return;
        case "clear":
          session.clear();
          return;
        case "pin":
          session.pin();
          return;
        case "cycle-size":
          session.cycleMode();
          return;
        case "toggle-questions":
          session.toggleQuestions();
          return;
        case "history":
          session.historyNav(action.direction);
          return;
        case "toggle-pause":
          useOverlayStore.getState().togglePause();
          return;
        case "toggle-controls":
          session.setControlsOpen(!s.controlsOpen);
          return;
        case "text-size":
          session.setTextSize(s.textSize + action.delta);
          return;
        case "end-session":
          session.openEndDialog();
          return;
        case "close-end-dialog":
          session.cancelEnd();
          return;
        case "swallow":
          return;
      }
    };
    const onKey = (e: KeyboardEvent) => {
      if (seen.has(e)) return;
      seen.add(e);
      const s = session.screen.getState();
      const action = overlayKeyAction(e, {
        mac,
        moveMode: s.moveMode,
        endDialogOpen: s.endDialogOpen,
        saving: s.saving,
        screenshotSupported: desktopBridge.isScreenshotCaptureSupported(),
        ...focusContext(e.target),
      });
      if (!action) return;
      e.preventDefault();
      e.stopPropagation();
      run(action);
    };
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [session, mac]);

  const view = session.view();
  const liveQuestion = view.liveQuestion;

  // Prepare the answer to the question being asked.
  useEffect(() => {
    session.evaluateAutoPrefetch();
  }, [session, liveQuestion, screen.answered, screen.pins, screen.screenshots]);

  const selectedTurns = session.entryTurns();
  const selectedId = screen.selectedId;
  useEffect(() => {
    // The selected entry went away (replaced by a regenerate): back to the live view.
    if (selectedId && !selectedTurns) session.selectEntry(null);
  }, [session, selectedId, selectedTurns]);

  const actions = useMemo<OverlayActions>(
    () => ({
      answer: () => void session.answer(),
      answerLine: (text) => void session.answerLine(text),
      categoryAnswer: (category) => void session.categoryAnswer(category),
      regenerate: (question) => void session.regenerate(question),
      screenshot: () => dispatchLiveOverlayCommand({ action: "screenshot" }, "window-keyboard"),
      removeScreenshot: session.removeScreenshot,
      selectEntry: session.selectEntry,
      toggleTranscript: session.toggleTranscript,
      toggleQuestions: session.toggleQuestions,
      setPanes: session.setPanes,
      setMode: (mode: SizeMode) => session.setMode(mode),
      expand: session.expand,
      snap: (edge) => {
        setSnappedTo(edge);
        void desktopBridge.snapOverlay(edge);
      },
      toggleClickThrough: () => dispatchLiveOverlayCommand({ action: "toggle-pointer-passthrough" }, "window-keyboard"),
      setControlsOpen: session.setControlsOpen,
      setPlate: session.setPlate,
      setStrength: session.setStrength,
      setTextSize: session.setTextSize,
      togglePause: () => useOverlayStore.getState().togglePause(),
      enterMoveMode: () => {
        session.setControlsOpen(false);
        session.setMoveMode(true);
      },
      dismissDegraded: session.dismissDegraded,
      dismissClickThroughRefused: () => setClickThroughRefused(false),
      setTyped: session.setTyped,
      endSession: session.openEndDialog,
      save: () => void session.saveAndExit(),
      cancelEnd: session.cancelEnd,
      exitSaveLater: () => void session.exitSaveLater(),
      signIn: () => void beginBrowserSignIn().then(({ url }) => desktopBridge.openExternal(url)),
    }),
    [session],
  );

  const mode = (["full", "coding", "stealth"].includes(settings.mode) ? settings.mode : "full") as SizeMode;
  const vm: OverlayViewModel = {
    mode,
    tone: overlayToneOf(screen.plate),
    plate: screen.plate,
    strength: settings.opacity,
    textSize: screen.textSize,
    clickThrough: settings.noPointerMode,
    moveMode: screen.moveMode,
    controlsOpen: screen.controlsOpen,
    transcriptCollapsed: screen.transcriptCollapsed,
    questionsCollapsed: screen.questionsCollapsed,
    answering: screen.answering,
    stillWorking: screen.answering && assistant.stillWorking,
    capturing: screen.capturing,
    screenshotSupported: desktopBridge.isScreenshotCaptureSupported(),
    paused: settings.isPaused,
    mac,
    transcript: view.visibleTranscript,
    thread: screen.thread,
    streamingText: screen.answering ? interview.currentSuggestion : "",
    streamingMode: interview.currentSuggestionMode,
    selectedTurns,
    answered: screen.answered,
    selectedId,
    currentRow: session.currentRowText(),
    liveQuestion,
    screenshots: screen.screenshots,
    typed: screen.typed,
    sessionLabel: sessionLabel(config),
    openedAt,
    heard: channels,
    degradedNotice: screen.degraded && !screen.degradedDismissed,
    hostPlatform: getHost()?.platform ?? null,
    snappedTo,
    shortcuts: shortcuts.chosen,
    shortcutRuns: shortcuts.runs,
    wayBack: clickThroughWayBack(shortcuts.registered, actionCommand),
    clickThroughRefused,
    end: { open: screen.endDialogOpen, saving: screen.saving, error: screen.saveError, kept: screen.saveKept },
    account: screen.account,
  };

  // A view that fails to draw leaves the session itself (capture, answers, saving) running.
  return (
    <ErrorBoundary what="The overlay's view" className="error-boundary--overlay">
      <OverlayLayout
        vm={vm}
        actions={actions}
        onDragStart={() =>
          inHost &&
          void currentWindow()
            .startDragging()
            .catch(() => {})
        }
      />
    </ErrorBoundary>
  );
}
