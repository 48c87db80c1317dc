// The live overlay's controller: the state of one live session on screen and everything
// the user can do with it — ask for answers, keep a thread, look back at answered
// questions, pin, attach screenshots, steer the window, and end and save the session.
// Plain code over injected parts; DesktopOverlay binds it to React and the host.

import { createStore, type StoreApi } from "zustand/vanilla";
import { answerInterim, extractFocusQuestion, getInterviewerArcSince, joinArcWithInterim, normalizeFocusFingerprint } from "../live/focus";
import type { InterviewStore } from "../live/interviewStore";
import { planAutoPrefetch, type PreparedQuestion } from "./autoPrefetch";
import type { OverlayState } from "./overlayStore";
import { overlayToneOf, plateForTone, type PlateId } from "./plates";
import type { AnswerCategory, LiveOverlayCommand, LiveOverlayCommandSource, SizeMode } from "./commands";
import {
  answerScrollStep,
  clampStrength,
  clampTextSize,
  deriveLiveView,
  entriesAfter,
  entryTurns,
  formatPinnedQuestions,
  navigateHistory,
  newestEntryId,
  type AnswerTurn,
  type LiveView,
  type PinnedQuestion,
} from "./liveView";
import { dropPendingSave, pendingSaveOf, putPendingSave, sessionSnapshot, type OverlayAnswer, type PendingStorage } from "./sessionSave";
import type { SaveResult } from "./sessionSaver";

export const ANSWER_THROTTLE_MS = 600;
export const MAX_PINS = 5;
export const MAX_SCREENSHOTS = 10;
export const TYPED_PREFETCH_DEBOUNCE_MS = 700;
export const DEFAULT_FOCUS = "General coaching";
/** While its account is signed out, the live session's pending copy is refreshed this often… */
export const HOLD_REFRESH_MS = 15_000;
/** …and not retried before this long after the last refresh: a closed window lets it go. */
export const HOLD_MS = 60_000;

/** A signed-in account as the session sees it. */
export interface Account {
  id: string;
  email: string;
}

/** Why the session cannot be saved now: its account is signed out, or another one is signed in. */
export interface AccountNotice {
  kind: "signed-out" | "other-account";
  /** The e-mail of the account that recorded the session. */
  ownerEmail: string;
}
/**
 * How long a press waits for the final of the interviewer's words still being recognised
 * (asked for at once), before it answers from the interim words.
 */
export const SETTLE_SPEECH_MS = 600;

export interface QaPair {
  q: string;
  a: string;
}

export interface ScreenState {
  answering: boolean;
  thread: AnswerTurn[];
  questionInProgress: string;
  answered: OverlayAnswer[];
  pins: PinnedQuestion[];
  screenshots: string[];
  typed: string;
  selectedId: string | null;
  /** The id of the newest transcript entry when the screen last asked or cleared: speech after it is new. */
  seenEntryId: string | null;
  transcriptCollapsed: boolean;
  questionsCollapsed: boolean;
  capturing: boolean;
  moveMode: boolean;
  controlsOpen: boolean;
  endDialogOpen: boolean;
  saving: boolean;
  saveError: string | null;
  /** The failed save is kept on this computer and will be saved later. */
  saveKept: boolean;
  /** Set while the session's account is not the one signed in. */
  account: AccountNotice | null;
  textSize: number;
  degraded: boolean;
  degradedDismissed: boolean;
  ready: boolean;
  plate: PlateId;
  pendingAnswer: { question: string; screenshots: string[] } | null;
}

export interface AnswerRequestOptions {
  focusOverride?: string;
  screenshots?: string[];
  sessionHistory?: QaPair[];
  qaHistory?: QaPair[];
  pinnedQuestions?: string[];
  category?: string;
  force?: boolean;
  extraContext?: string;
  askedAt?: number;
}

export interface OverlayEngine {
  getSuggestion(options: AnswerRequestOptions): Promise<string | undefined>;
  primePrefetch(
    focus: string,
    options: { sessionHistory?: QaPair[]; qaHistory?: QaPair[]; pinnedQuestions?: string[]; screenshots?: string[] },
  ): void;
  /** How the last answer ended: "partial" when its stream broke after some text. */
  getState?(): { phase: string };
}

/** Live transcription, as far as answering uses it. */
export interface OverlaySpeech {
  /**
   * Ends the interviewer's words in progress; resolves once their final came or after
   * `waitMs`. Null, at once, when nothing is in progress.
   */
  settle(waitMs: number): Promise<"final" | "timeout"> | null;
}

/** The host operations the screen uses; each may fail silently. */
export interface OverlayWindowOps {
  inHost(): boolean;
  screenshotSupported(): boolean;
  captureScreenshot(): Promise<string | null>;
  snapshotAndHide(): Promise<void>;
  restoreOverlayBounds(): Promise<void>;
  setLiveOverlayMode(mode: "full" | "coding"): Promise<void>;
  snapOverlay(edge: string): Promise<void>;
  nudgeLiveOverlay(dx: number, dy: number): Promise<void>;
  setOverlayMousePassthrough(on: boolean): Promise<void>;
  closeLiveOverlayWindows(screen: string): Promise<void>;
}

export interface OverlaySessionDeps {
  interview: StoreApi<InterviewStore>;
  settings: StoreApi<OverlayState>;
  window: OverlayWindowOps;
  prefetch: {
    clearAllPrefetches(): void;
    prefetchQuestionSimilarity(a: string, b: string): number;
    capLiveScreenshots(shots: readonly string[]): string[];
    capQaHistory(pairs: QaPair[]): QaPair[];
    extraContext(): string;
  };
  save: {
    storage(): PendingStorage | undefined;
    userId(): Promise<string>;
    save: (snapshot: ReturnType<typeof sessionSnapshot>) => Promise<SaveResult>;
  };
  dispatch(command: LiveOverlayCommand, source: LiveOverlayCommandSource): void;
  copy(text: string): Promise<void>;
  flow(phase: string, fields?: Record<string, unknown>): void;
  /** A random UUID. */
  newId(): string;
  now(): number;
  timers: {
    setTimeout(fn: () => void, ms: number): unknown;
    clearTimeout(handle: unknown): void;
  };
  /** The element marked data-movra-answer-scroll, when shown. */
  answerScroller(): HTMLElement | null;
  /** Runs after the next paint. */
  nextFrame(fn: () => void): void;
  /** Leaves the page in a plain browser. */
  navigate(path: string): void;
}

export const initialScreenState = (theme: string): ScreenState => ({
  answering: false,
  thread: [],
  questionInProgress: "",
  answered: [],
  pins: [],
  screenshots: [],
  typed: "",
  selectedId: null,
  seenEntryId: null,
  transcriptCollapsed: false,
  questionsCollapsed: true,
  capturing: false,
  moveMode: false,
  controlsOpen: false,
  endDialogOpen: false,
  saving: false,
  saveError: null,
  saveKept: false,
  account: null,
  textSize: 13,
  degraded: false,
  degradedDismissed: false,
  ready: false,
  plate: plateForTone(theme),
  pendingAnswer: null,
});

const SIZE_CYCLE: SizeMode[] = ["full", "coding", "stealth"];
const isSizeMode = (m: string): m is SizeMode => (SIZE_CYCLE as string[]).includes(m);
const pairsOf = (answers: readonly OverlayAnswer[]): QaPair[] => answers.map((a) => ({ q: a.question, a: a.answer }));

export type OverlaySession = ReturnType<typeof createOverlaySession>;

export function createOverlaySession(deps: OverlaySessionDeps) {
  const screen = createStore<ScreenState>()(() => initialScreenState(deps.settings.getState().theme));
  const get = () => screen.getState();
  const set = (patch: Partial<ScreenState>) => screen.setState(patch);
  const interview = () => deps.interview.getState();
  const settings = () => deps.settings.getState();

  // Kept, not shown.
  let lastTriggerAt = -Infinity;
  let lastAnsweredFocus = "";
  let lastSizeMode: SizeMode = isSizeMode(settings().mode) && settings().mode !== "stealth" ? (settings().mode as SizeMode) : "full";
  let rememberedStrength: number | null = null;
  let lastAutoPrefetch: PreparedQuestion | null = null;
  /** Prefetches started from the interviewer's interim words since their last final or the last answer. */
  let speculativePrefetches = 0;
  let autoPrefetchTimer: unknown = null;
  let typedPrefetchTimer: unknown = null;
  /** The id of the answer being written, so saving it twice files it once. */
  let inProgressId = "";
  /** The row id of this session's save, once one was made. */
  let historyId = "";
  /** The account that recorded the session: the first one seen signed in, or the kept copy's. */
  let owner: Account | null = null;
  let holdTimer: unknown = null;
  let closed = false;
  /** Seconds live, pauses not counted: the saved duration. */
  let sessionSeconds = 0;
  /** The answer engine of the mounted screen. */
  let engine: OverlayEngine = { getSuggestion: async () => undefined, primePrefetch: () => {} };
  let speech: OverlaySpeech = { settle: () => null };
  /** A press is waiting for the interviewer's final. */
  let settling = false;
  /**
   * The newest answer asked while the interviewer's words were still interim: the question
   * it records is replaced by their final once it comes (`since` and `at` bound that speech).
   */
  let provisional: { id: string; since: number; at: number; focus: string; arc: string } | null = null;
  /** The question the answer being written records: its focus, or the final that replaced it. */
  let recordedQuestion = "";

  // A page opened again on a session already kept (reloaded after a crash while its account
  // was signed out) carries on with the kept copy: its row, its answers and its account.
  {
    const kept = pendingSaveOf(deps.save.storage(), interview().session.id);
    if (kept) {
      historyId = kept.historyId;
      if (kept.userId) owner = { id: kept.userId, email: kept.userEmail ?? "" };
      set({ answered: kept.answers });
      sessionSeconds = kept.duration;
    }
  }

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

  const cancel = (timer: unknown) => {
    if (timer !== null) deps.timers.clearTimeout(timer);
  };

  // ---- Answering ----

  async function answer(options: { override?: string; category?: AnswerCategory; force?: boolean } = {}): Promise<void> {
    const { override, category, force = false } = options;
    const now = deps.now();
    if (!force) {
      if (now - lastTriggerAt < ANSWER_THROTTLE_MS) return;
      lastTriggerAt = now;
    }
    if (get().answering || settling || settings().isPaused) return;
    set({ selectedId: null });

    // Words still being recognised are the question: their final is asked for at once, so
    // the answer is to what was said, not to a guess of it.
    const settle = !(override ?? "").trim() && !get().typed.trim() ? speech.settle(SETTLE_SPEECH_MS) : null;
    if (settle) {
      settling = true;
      const outcome = await settle.catch(() => "failed");
      settling = false;
      deps.flow("ui.overlay_answer_settled", { outcome, waitedMs: deps.now() - now });
      if (closed || get().answering || settings().isPaused) return;
    }

    const { session } = interview();
    const st = get();
    const live = view();
    const typed = st.typed.trim();
    const overrideText = (override ?? "").trim();
    const interim = answerInterim(session);
    const focus =
      [overrideText, typed, joinArcWithInterim(live.interviewerArc, interim), live.liveQuestion, live.recentText, lastAnsweredFocus].find(
        (t) => t.trim() !== "",
      ) ?? DEFAULT_FOCUS;

    // Nothing new since the answer on screen: keep it instead of asking again. An attached
    // screenshot is new: it waits to go with the next answer.
    if (
      !force &&
      !overrideText &&
      !typed &&
      !category &&
      !interim &&
      st.screenshots.length === 0 &&
      entriesAfter(session.transcript, st.seenEntryId).length === 0 &&
      st.thread.length > 0 &&
      normalizeFocusFingerprint(focus) === normalizeFocusFingerprint(lastAnsweredFocus)
    ) {
      deps.flow("ui.overlay_answer_kept_same_focus", { focusLength: focus.length });
      return;
    }

    const followUp = typed !== "" && !overrideText && (st.thread.length > 0 || session.currentSuggestion.trim() !== "");
    deps.flow("ui.overlay_get_answer", {
      hasOverride: overrideText !== "",
      force,
      followUpGuess: typed !== "" && !overrideText,
      focusLength: focus.length,
      transcriptLength: session.transcript.length,
      answeredCount: st.answered.length,
    });

    let screenshots = deps.prefetch.capLiveScreenshots(st.screenshots);
    if (followUp && screenshots.length === 0) {
      const newest = st.answered[st.answered.length - 1];
      screenshots = deps.prefetch.capLiveScreenshots(newest?.screenshots ?? []);
    }
    const extraPairs: QaPair[] = followUp ? st.thread.map((t) => ({ q: t.question, a: t.answer })) : [];
    const arc = live.interviewerArc;
    const fromInterim = !overrideText && !typed && interim !== "" && focus === joinArcWithInterim(arc, interim);

    if (settings().mode === "stealth") settings().setMode(lastSizeMode);

    inProgressId = deps.newId();
    recordedQuestion = focus;
    speculativePrefetches = 0;
    provisional = fromInterim ? { id: inProgressId, since: session.lastAnswerTimestamp || 0, at: now, focus, arc } : null;
    set({
      thread: [],
      answering: true,
      questionInProgress: focus,
      typed: "",
      pendingAnswer: { question: focus, screenshots },
      seenEntryId: newestEntryId(session.transcript),
    });
    cancel(typedPrefetchTimer);
    typedPrefetchTimer = null;
    interview().setCurrentSuggestion("");
    deps.nextFrame(() => {
      const el = deps.answerScroller();
      if (el) el.scrollTop = 0;
    });

    const sessionHistory = [...pairsOf(st.answered), ...extraPairs];
    let result: string | undefined;
    try {
      result = await engine.getSuggestion({
        focusOverride: focus,
        screenshots,
        sessionHistory,
        qaHistory: deps.prefetch.capQaHistory(sessionHistory),
        pinnedQuestions: formatPinnedQuestions(get().pins),
        ...(category ? { category } : {}),
        force,
        extraContext: deps.prefetch.extraContext(),
        askedAt: now,
      });
    } catch (error) {
      console.warn("Answer request failed:", error);
    }
    if (closed) return;

    const text = (result ?? "").trim();
    if (text) {
      const asked = recordedQuestion;
      lastAnsweredFocus = asked;
      const mode = interview().session.currentSuggestionMode || undefined;
      const cutOff = engine.getState?.().phase === "partial";
      const turn: AnswerTurn = { id: inProgressId, question: asked, answer: text, mode, ...(cutOff ? { cutOff } : {}) };
      const answered = get().answered;
      const entry: OverlayAnswer = {
        id: inProgressId,
        question: asked.trim(),
        answer: text,
        ...(mode ? { mode } : {}),
        screenshots,
        timestamp: new Date(deps.now()).toISOString(),
      };
      let next: OverlayAnswer[];
      if (force && !followUp && answered.length > 0) {
        const newest = answered[answered.length - 1];
        next = [
          ...answered.slice(0, -1),
          {
            id: inProgressId,
            question: asked.trim() || newest.question,
            answer: text,
            ...((mode ?? newest.mode) ? { mode: mode ?? newest.mode } : {}),
            screenshots: screenshots.length > 0 ? screenshots : newest.screenshots,
            timestamp: entry.timestamp,
          },
        ];
      } else {
        next = [...answered, entry];
      }
      set({ answered: next, thread: [turn], pendingAnswer: null, screenshots: [] });
      if (get().account) hold();
    }
    interview().setCurrentSuggestion("");
    set({ answering: false });
    finalizeQuestion();
  }

  /**
   * The final of the words an answer was asked from while they were interim has come: the
   * answer, the questions list and the saved session record it as the question, not the
   * guess (the answer itself stays as written).
   */
  function finalizeQuestion(): void {
    if (!provisional) return;
    const { id, since, at, focus, arc } = provisional;
    const spoken = interview().session.transcript.filter((e) => e.timestamp <= at);
    const heard = getInterviewerArcSince(spoken, since);
    if (heard === arc) return;
    provisional = null;
    const question = extractFocusQuestion(heard);
    if (!question) return;
    deps.flow("ui.overlay_question_final", { questionLength: question.length, interimLength: focus.length });
    const st = get();
    set({
      answered: st.answered.map((a) => (a.id === id ? { ...a, question } : a)),
      thread: st.thread.map((t) => (t.id === id ? { ...t, question } : t)),
      ...(st.answering && inProgressId === id
        ? {
            questionInProgress: question,
            ...(st.pendingAnswer ? { pendingAnswer: { ...st.pendingAnswer, question } } : {}),
          }
        : {}),
    });
    if (inProgressId === id) recordedQuestion = question;
    if (lastAnsweredFocus === focus) lastAnsweredFocus = question;
  }
  const unwatchTranscript = deps.interview.subscribe((s, prev) => {
    if (provisional && s.session.transcript !== prev.session.transcript) finalizeQuestion();
  });

  // ---- Prefetch ----

  function prefetchOptions(withPins: boolean) {
    const st = get();
    const sessionHistory = pairsOf(st.answered);
    return {
      sessionHistory,
      qaHistory: deps.prefetch.capQaHistory(sessionHistory),
      ...(withPins ? { pinnedQuestions: formatPinnedQuestions(st.pins) } : {}),
      screenshots: deps.prefetch.capLiveScreenshots(st.screenshots),
    };
  }

  /** The live question changed (or what goes with it): maybe prepare its answer. */
  function evaluateAutoPrefetch(): void {
    cancel(autoPrefetchTimer);
    autoPrefetchTimer = null;
    // While a press waits for the interviewer's final the checkpoint has not moved yet: the
    // live question still holds the question being answered.
    if (settings().isPaused || get().answering || settling) return;
    const live = view();
    const speaking = live.interviewerInterim !== "";
    if (!speaking) speculativePrefetches = 0;
    const question = live.liveQuestion.trim();
    const plan = planAutoPrefetch({
      question,
      speaking,
      now: deps.now(),
      last: lastAutoPrefetch,
      speculative: speculativePrefetches,
      similarity: deps.prefetch.prefetchQuestionSimilarity,
    });
    if (!plan) return;
    autoPrefetchTimer = deps.timers.setTimeout(() => {
      autoPrefetchTimer = null;
      if (closed || settings().isPaused || get().answering || settling) return;
      lastAutoPrefetch = { text: question, at: deps.now() };
      if (speaking) speculativePrefetches++;
      engine.primePrefetch(question, prefetchOptions(true));
    }, plan.delayMs);
  }

  function setTyped(typed: string): void {
    set({ typed });
    cancel(typedPrefetchTimer);
    typedPrefetchTimer = null;
    const text = typed.trim();
    if (settings().isPaused || get().answering || text.length < 8) return;
    typedPrefetchTimer = deps.timers.setTimeout(() => {
      typedPrefetchTimer = null;
      if (closed || settings().isPaused || get().answering) return;
      engine.primePrefetch(text, prefetchOptions(false));
    }, TYPED_PREFETCH_DEBOUNCE_MS);
  }

  // ---- Screenshots, pins, copy, clear, history ----

  async function screenshot(): Promise<void> {
    if (get().capturing) return;
    set({ selectedId: null, capturing: true });
    try {
      const shot = await deps.window.captureScreenshot();
      if (shot && !closed) set({ screenshots: [...get().screenshots, shot].slice(-MAX_SCREENSHOTS) });
    } finally {
      if (!closed) set({ capturing: false });
    }
  }

  function shownAnswer(): string {
    const current = interview().session.currentSuggestion.trim();
    if (current) return current;
    const thread = get().thread;
    return (thread[thread.length - 1]?.answer ?? "").trim();
  }

  function pin(): void {
    const st = get();
    const question = (st.questionInProgress || view().liveQuestion || st.typed).trim();
    if (!question || st.pins.some((p) => p.question.toLowerCase() === question.toLowerCase())) return;
    const answerText = shownAnswer();
    const next: PinnedQuestion = {
      id: deps.newId(),
      question,
      ...(answerText ? { answer: answerText } : {}),
      screenshots: [...st.screenshots],
    };
    set({ pins: [...st.pins, next].slice(-MAX_PINS) });
  }

  async function copy(): Promise<void> {
    const st = get();
    let text: string;
    if (st.selectedId) {
      text = (st.answered.find((a) => a.id === st.selectedId)?.answer ?? "").trim();
    } else {
      text = [...st.thread.map((t) => t.answer.trim()), interview().session.currentSuggestion.trim()].filter(Boolean).join("\n\n—\n\n");
    }
    if (!text) return;
    try {
      await deps.copy(text);
    } catch {
      // The platform refused the clipboard: nothing to show.
    }
  }

  function clear(): void {
    if (get().selectedId) {
      set({ selectedId: null });
      return;
    }
    lastAutoPrefetch = null;
    speculativePrefetches = 0;
    set({ seenEntryId: newestEntryId(interview().session.transcript), pendingAnswer: null, thread: [], questionInProgress: "" });
    interview().setCurrentSuggestion("");
    deps.prefetch.clearAllPrefetches();
  }

  function historyNav(direction: "prev" | "next"): void {
    const st = get();
    set({ selectedId: navigateHistory(st.answered, st.selectedId, direction) });
  }

  function scrollAnswer(direction: "up" | "down"): void {
    const el = deps.answerScroller();
    if (!el || el.scrollHeight - el.clientHeight <= 2) return;
    const step = answerScrollStep(el.clientHeight);
    const max = el.scrollHeight - el.clientHeight;
    const target = Math.min(max, Math.max(0, el.scrollTop + (direction === "up" ? -step : step)));
    el.scrollTo({ top: target, behavior: "instant" });
  }

  // ---- Window and appearance ----

  function setStrength(value: number): void {
    settings().setOpacity(clampStrength(value));
  }

  function adjustOpacity(delta: number): void {
    if (settings().noPointerMode && rememberedStrength !== null) {
      rememberedStrength = clampStrength(rememberedStrength + delta);
      return;
    }
    setStrength(settings().opacity + delta);
  }

  /** Click-through switched: what the screen does besides passing clicks through. */
  function clickThroughChanged(on: boolean, rebind: () => void): void {
    if (on) {
      if (rememberedStrength === null) rememberedStrength = settings().opacity;
      settings().setOpacity(0);
      set({ controlsOpen: false, moveMode: false });
      rebind();
    } else if (rememberedStrength !== null) {
      settings().setOpacity(rememberedStrength);
      rememberedStrength = null;
    }
  }

  /** The size mode changed: remember it, and size the window. */
  function modeChanged(mode: string, previous: string | null): void {
    const before = lastSizeMode;
    if (isSizeMode(mode) && mode !== "stealth") lastSizeMode = mode;
    if (!deps.window.inHost()) return;
    if (mode === "stealth") void deps.window.snapshotAndHide();
    else if (previous === "stealth") {
      // The bounds saved are those of the size before the bar; another size is then applied on top.
      void deps.window.restoreOverlayBounds().then(() => {
        if (mode !== before && (mode === "full" || mode === "coding")) return deps.window.setLiveOverlayMode(mode);
      });
    } else if (mode === "full" || mode === "coding") void deps.window.setLiveOverlayMode(mode);
  }

  function setMode(mode: string): void {
    if (isSizeMode(mode)) settings().setMode(mode);
  }

  function cycleMode(): void {
    const i = SIZE_CYCLE.indexOf(settings().mode as SizeMode);
    setMode(SIZE_CYCLE[(i + 1) % SIZE_CYCLE.length]);
  }

  function setPlate(plate: PlateId): void {
    set({ plate });
    settings().setTheme(overlayToneOf(plate));
  }

  function setTheme(theme: "dark" | "light"): void {
    settings().setTheme(theme);
    set({ plate: plateForTone(theme) });
  }

  // ---- Ending ----

  function openEndDialog(): void {
    if (!get().saving) set({ endDialogOpen: true, controlsOpen: false });
  }

  function cancelEnd(): void {
    if (!get().saving) set({ endDialogOpen: false, saveError: null, saveKept: false });
  }

  function answersToSave(): OverlayAnswer[] {
    const st = get();
    const { session } = interview();
    const answers = [...st.answered];
    const partial = session.currentSuggestion.trim();
    if (st.answering && partial && st.pendingAnswer) {
      answers.push({
        id: inProgressId || deps.newId(),
        question: st.pendingAnswer.question.trim(),
        answer: partial,
        ...(session.currentSuggestionMode ? { mode: session.currentSuggestionMode } : {}),
        screenshots: st.pendingAnswer.screenshots,
        timestamp: new Date(deps.now()).toISOString(),
      });
    }
    return answers;
  }

  async function leave(): Promise<void> {
    interview().resetSession();
    deps.prefetch.clearAllPrefetches();
    if (deps.window.inHost()) await deps.window.closeLiveOverlayWindows("history");
    else deps.navigate("/dashboard/history");
  }

  /** The session as it stands, for the account that recorded it. */
  function snapshotNow(account: Account) {
    const { session, config } = interview();
    // Ending the same session again keeps the row it was given the first time.
    historyId ||= pendingSaveOf(deps.save.storage(), session.id)?.historyId || deps.newId();
    return sessionSnapshot({
      historyId,
      sessionId: session.id || historyId,
      userId: account.id,
      userEmail: account.email,
      endedAt: deps.now(),
      config,
      duration: sessionSeconds,
      transcript: session.transcript,
      answers: answersToSave(),
      newId: deps.newId,
    });
  }

  // ---- The account ----

  /** Keeps the live session as a pending save of its account, refreshed while the call goes on. */
  function hold(): void {
    if (!owner || closed || get().saving) return;
    putPendingSave(deps.save.storage(), { ...snapshotNow(owner), attempts: 0, heldUntil: deps.now() + HOLD_MS });
    cancel(holdTimer);
    holdTimer = deps.timers.setTimeout(() => {
      holdTimer = null;
      if (get().account) hold();
    }, HOLD_REFRESH_MS);
  }

  /** The account is back: the session is saved when it ends, as usual; the held copy goes. */
  function release(): void {
    cancel(holdTimer);
    holdTimer = null;
    const kept = pendingSaveOf(deps.save.storage(), interview().session.id);
    if (kept?.heldUntil !== undefined) dropPendingSave(deps.save.storage(), kept.historyId);
  }

  /**
   * The account signed in in this window changed (null: signed out, here or elsewhere). The
   * call stays on screen whatever happens; while its own account is away the session is
   * kept as that account's pending save and the user is told how to get it saved.
   */
  function accountChanged(account: Account | null): void {
    if (closed) return;
    owner ??= account;
    if (!owner) return;
    if (account && account.id === owner.id) {
      owner = account;
      if (get().account) {
        set({ account: null });
        release();
      }
      return;
    }
    set({ account: { kind: account ? "other-account" : "signed-out", ownerEmail: owner.email } });
    hold();
  }

  async function saveAndExit(): Promise<void> {
    if (get().saving) return;
    set({ saving: true, saveError: null, saveKept: false });
    try {
      cancel(holdTimer);
      holdTimer = null;
      const snapshot = snapshotNow(owner ?? { id: await deps.save.userId(), email: "" });
      const { outcome, kept } = await deps.save.save(snapshot);
      if (outcome.ok) {
        set({ saving: false, endDialogOpen: false });
        await leave();
        return;
      }
      set({ saving: false, saveError: outcome.message, saveKept: kept });
      // The call may go on: the kept copy stays a safety net only, until the session ends.
      if (get().account) hold();
    } catch (error) {
      set({
        saving: false,
        saveError: error instanceof Error && error.message ? error.message : "Failed to save session.",
        saveKept: false,
      });
    }
  }

  /** After a failed save that is kept on this computer: leave now, it is saved later. */
  async function exitSaveLater(): Promise<void> {
    if (get().saving || !get().saveKept) return;
    set({ endDialogOpen: false });
    cancel(holdTimer);
    holdTimer = null;
    const kept = pendingSaveOf(deps.save.storage(), interview().session.id);
    if (kept?.heldUntil !== undefined) {
      // The session has ended: its copy may be saved as soon as its account is back.
      const save = { ...kept };
      delete save.heldUntil;
      putPendingSave(deps.save.storage(), save);
    }
    await leave();
  }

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
      engine = next;
    },
    setSpeech(next: OverlaySpeech) {
      speech = next;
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
    expand: () => setMode(lastSizeMode),
    lastSizeMode: () => lastSizeMode,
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
    tick: () => {
      if (!settings().isPaused) sessionSeconds++;
    },
    sessionSeconds: () => sessionSeconds,
    setReady: () => set({ ready: true }),
    setDegraded: () => set({ degraded: true }),
    dismissDegraded: () => set({ degradedDismissed: true }),
    dispatch: deps.dispatch,
    close() {
      closed = true;
      unwatchTranscript();
      cancel(autoPrefetchTimer);
      cancel(typedPrefetchTimer);
      cancel(holdTimer);
      autoPrefetchTimer = typedPrefetchTimer = holdTimer = null;
    },
  };
}
