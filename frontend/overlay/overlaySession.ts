// The live overlay's controller: the state of one live session on screen and everything
// the user can do with it — ask for answers, keep a thread, look back at answered
// questions, pin, attach screenshots, steer the window, and end and save the session.
// Plain code over injected parts; DesktopOverlay binds it to React and the host. Each
// part lives in session/ and shares the screen's state through a SessionContext.

import { createStore } from "zustand/vanilla";
import type { AnswerCategory, LiveOverlayCommand } from "./commands";
import { clampTextSize, deriveLiveView, entryTurns, type LiveView } from "./liveView";
import { createAnswering } from "./session/answering";
import { createAttachments } from "./session/attachments";
import {
  initialScreenState,
  type OverlayEngine,
  type OverlaySessionDeps,
  type OverlaySpeech,
  type ScreenState,
  type SessionContext,
} from "./session/context";
import { createEnding } from "./session/ending";
import { createPrefetching } from "./session/prefetching";
import { createWindowing } from "./session/windowing";

export { ANSWER_THROTTLE_MS, DEFAULT_FOCUS, SETTLE_SPEECH_MS } from "./session/answering";
export { MAX_PINS, MAX_SCREENSHOTS } from "./session/attachments";
export { HOLD_MS, HOLD_REFRESH_MS } from "./session/ending";
export { TYPED_PREFETCH_DEBOUNCE_MS } from "./session/prefetching";
export {
  initialScreenState,
  type Account,
  type AccountNotice,
  type AnswerRequestOptions,
  type OverlayEngine,
  type OverlaySessionDeps,
  type OverlaySpeech,
  type OverlayWindowOps,
  type QaPair,
  type ScreenState,
} from "./session/context";

export type OverlaySession = ReturnType<typeof createOverlaySession>;

export function createOverlaySession(deps: OverlaySessionDeps) {
  const screen = createStore<ScreenState>()(() => initialScreenState(deps.settings.getState().theme));
  const get = () => screen.getState();
  const set = (patch: Partial<ScreenState>) => screen.setState(patch);
  const interview = () => deps.interview.getState();
  const settings = () => deps.settings.getState();
  const cancel = (timer: unknown) => {
    if (timer !== null) deps.timers.clearTimeout(timer);
  };

  // ---- The live view ----

  let viewCache: { key: unknown[]; view: LiveView } | null = null;
  /** Recomputed only when the transcript, the interims, the checkpoint or the visible-from index change. */
  function view(): LiveView {
    const s = interview().session;
    const key = [s.transcript, s.interimTranscript, s.interimText, s.lastAnswerTimestamp, get().seenEntryId];
    if (!viewCache || viewCache.key.some((k, i) => k !== key[i])) {
      viewCache = { key, view: deriveLiveView(s, get().seenEntryId, deps.now()) };
    }
    return viewCache.view;
  }

  /** The current row of the questions list; empty when it only repeats the newest answer. */
  function currentRowText(): string {
    const st = get();
    const text = (st.questionInProgress || st.pendingAnswer?.question || view().liveQuestion || st.typed.trim()).trim();
    const newest = st.answered[st.answered.length - 1];
    if (!st.answering && !interview().session.currentSuggestion && newest && text === newest.question) return "";
    return text;
  }

  const ctx: SessionContext = {
    deps,
    screen,
    get,
    set,
    interview,
    settings,
    view,
    cancel,
    shared: {
      closed: false,
      engine: { getSuggestion: async () => undefined, primePrefetch: () => {} } as OverlayEngine,
      speech: { settle: () => null } as OverlaySpeech,
      settling: false,
      inProgressId: "",
    },
  };
  const { shared } = ctx;
  // First, so that a kept copy of this session is on screen before anything reads it.
  const ending = createEnding(ctx);
  const windowing = createWindowing(ctx);
  const prefetching = createPrefetching(ctx);
  const { answer, stop: stopAnswering } = createAnswering(ctx, {
    lastSizeMode: windowing.lastSizeMode,
    questionAsked: prefetching.questionAsked,
    answered: ending.answered,
  });
  const attachments = createAttachments(ctx, { cleared: prefetching.forget });
  const { evaluateAutoPrefetch, setTyped } = prefetching;
  const { screenshot, pin, copy, clear, historyNav, scrollAnswer } = attachments;
  const { setStrength, adjustOpacity, clickThroughChanged, modeChanged, setMode, cycleMode, setPlate, setTheme } = windowing;
  const { openEndDialog, cancelEnd, saveAndExit, exitSaveLater, accountChanged } = ending;
  const lastSizeMode = windowing.lastSizeMode;

  // ---- Commands ----

  function handleCommand(command: LiveOverlayCommand): void {
    if (!get().ready) return;
    switch (command.action) {
      case "answer":
        void answer();
        return;
      case "category-answer":
        void answer({ category: command.category });
        return;
      case "screenshot":
        if (deps.window.screenshotSupported()) void screenshot();
        return;
      case "toggle-pointer-passthrough":
        set({ controlsOpen: false });
        settings().toggleNoPointerMode();
        return;
      case "scroll-answer":
        scrollAnswer(command.direction);
        return;
      case "history-nav":
        historyNav(command.direction);
        return;
      case "snap-overlay":
        void deps.window.snapOverlay(command.edge);
        return;
      case "adjust-opacity":
        adjustOpacity(command.delta);
        return;
      case "pin":
        pin();
        return;
      case "toggle-pause":
        settings().togglePause();
        return;
      case "set-pause":
        settings().setPause(command.value);
        return;
      case "end-session":
        openEndDialog();
        return;
      case "set-opacity":
        setStrength(command.value);
        return;
      case "set-stealth":
        settings().setStealth();
        return;
      case "set-pointer-passthrough":
        settings().setNoPointerMode(command.value);
        return;
      case "set-theme":
        setTheme(command.theme);
        return;
      case "set-mode":
        setMode(command.mode);
        return;
      case "font-up":
        set({ textSize: clampTextSize(get().textSize + 1) });
        return;
      case "font-down":
        set({ textSize: clampTextSize(get().textSize - 1) });
        return;
    }
  }

  return {
    screen,
    view,
    currentRowText,
    setEngine(next: OverlayEngine) {
      shared.engine = next;
    },
    setSpeech(next: OverlaySpeech) {
      shared.speech = next;
    },
    answer,
    answerLine: (text: string) => answer({ override: text }),
    regenerate: (question: string) => answer({ override: question, force: true }),
    categoryAnswer: (category: AnswerCategory) => answer({ category }),
    evaluateAutoPrefetch,
    setTyped,
    screenshot,
    removeScreenshot: (index: number) => set({ screenshots: get().screenshots.filter((_, i) => i !== index) }),
    pin,
    copy,
    clear,
    historyNav,
    selectEntry: (id: string | null) => set({ selectedId: id }),
    /** The turns of the selected entry, or null in the live view. */
    entryTurns: () => {
      const st = get();
      const entry = st.selectedId ? st.answered.find((a) => a.id === st.selectedId) : undefined;
      return entry ? entryTurns(entry) : null;
    },
    scrollAnswer,
    adjustOpacity,
    setStrength,
    clickThroughChanged,
    modeChanged,
    setMode,
    cycleMode,
    expand: () => setMode(lastSizeMode()),
    lastSizeMode,
    setPlate,
    setTextSize: (size: number) => set({ textSize: clampTextSize(size) }),
    setMoveMode: (moveMode: boolean) => set({ moveMode }),
    setControlsOpen: (controlsOpen: boolean) => set({ controlsOpen }),
    toggleTranscript: () => set({ transcriptCollapsed: !get().transcriptCollapsed }),
    toggleQuestions: () => set({ questionsCollapsed: !get().questionsCollapsed }),
    setPanes: (collapsed: boolean) => set({ transcriptCollapsed: collapsed, questionsCollapsed: collapsed }),
    openEndDialog,
    cancelEnd,
    saveAndExit,
    exitSaveLater,
    accountChanged,
    handleCommand,
    tick: ending.tick,
    sessionSeconds: ending.sessionSeconds,
    setReady: () => set({ ready: true }),
    setDegraded: () => set({ degraded: true }),
    dismissDegraded: () => set({ degradedDismissed: true }),
    dispatch: deps.dispatch,
    close() {
      shared.closed = true;
      stopAnswering();
      prefetching.stop();
      ending.stop();
    },
  };
}
