// What the parts of the answer engine share: the answer in progress (a turn), the screen's
// text, the engine's state and its injected parts.

import type { AnswerDisplay, Timers } from "./answerStream";
import type { InterviewStore } from "./interviewStore";
import type { PrefetchStore } from "./prefetch";
import type { ParsedResumeCache } from "./resume";

/**
 * Where the current answer stands: "waiting" for its first words, "streaming", then
 * "done" (complete), "partial" (the stream broke after some text, which stays on screen)
 * or "failed" (a fixed failure text is shown).
 */
export type AnswerPhase = "idle" | "waiting" | "streaming" | "done" | "partial" | "failed";

export interface AnswerEngineState {
  busy: boolean;
  phase: AnswerPhase;
  /** The answer's stream has sent nothing for 10 s and is still waited for. */
  stillWorking: boolean;
}

export interface AnswerEngineDeps {
  store: { getState(): InterviewStore };
  prefetch: PrefetchStore;
  fetch: typeof fetch;
  getToken: () => Promise<string>;
  apiUrl: (path: string) => string;
  /** The default answer model of the theme settings. */
  themeModel: () => string;
  resumes: ParsedResumeCache;
  timers: Timers;
  /** Wall clock in ms. */
  now: () => number;
  tracer: { startTurn(id?: string): string; record(event: string, extra?: unknown): void };
  flow: (phase: string, fields?: Record<string, unknown>) => void;
  newFlowId: () => string;
  streamIdleMs?: number;
}

/** One answer in progress. */
export interface Turn {
  clientFlowId: string;
  startedAt: number;
  firstTextAt?: number;
  controller?: AbortController;
}

/** The engine as its parts see it. */
export interface EngineContext {
  deps: AnswerEngineDeps;
  /** The answer's text on screen. */
  display: AnswerDisplay;
  setState(patch: Partial<AnswerEngineState>): void;
  /** The screen went away: nothing more is written. */
  closed(): boolean;
  store(): InterviewStore;
  sleep(ms: number): Promise<void>;
  since(t: number): number;
  /** The turn's first words are on screen. */
  firstText(turn: Turn): void;
}
