// What the parts of the overlay's controller share: the screen's state, the injected
// parts, the live view and the few things of the session every part reads.

import type { StoreApi } from "zustand/vanilla";
import type { InterviewStore } from "../../live/interviewStore";
import type { LiveOverlayCommand, LiveOverlayCommandSource, SizeMode } from "../commands";
import type { AnswerTurn, LiveView, PinnedQuestion } from "../liveView";
import type { OverlayState } from "../overlayStore";
import { plateForTone, type PlateId } from "../plates";
import type { OverlayAnswer, PendingStorage, sessionSnapshot } from "../sessionSave";
import type { SaveResult } from "../sessionSaver";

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

export const SIZE_CYCLE: SizeMode[] = ["full", "coding", "stealth"];
export const isSizeMode = (m: string): m is SizeMode => (SIZE_CYCLE as string[]).includes(m);
export const pairsOf = (answers: readonly OverlayAnswer[]): QaPair[] => answers.map((a) => ({ q: a.question, a: a.answer }));

/** The session as its parts see it. */
export interface SessionContext {
  deps: OverlaySessionDeps;
  screen: StoreApi<ScreenState>;
  get(): ScreenState;
  set(patch: Partial<ScreenState>): void;
  interview(): InterviewStore;
  settings(): OverlayState;
  /** The live view, recomputed only when what it is made of changed. */
  view(): LiveView;
  cancel(timer: unknown): void;
  /** Written by the session and its parts. */
  shared: {
    /** The screen is gone: nothing more is written. */
    closed: boolean;
    /** The answer engine of the mounted screen. */
    engine: OverlayEngine;
    speech: OverlaySpeech;
    /** A press is waiting for the interviewer's final. */
    settling: boolean;
    /** The id of the answer being written, so saving it twice files it once. */
    inProgressId: string;
  };
}
