// What the overlay's layout shows and the operations it offers; the screen's controller
// fills the one and carries out the other.

import type { VisibleTranscriptRow } from "../../live/focus";
import type { AnswerCategory, SizeMode, SnapEdge } from "../commands";
import type { AnswerTurn } from "../liveView";
import type { PlateId, Tone } from "../plates";
import type { AccountNotice } from "../overlaySession";
import type { OverlayAnswer } from "../sessionSave";
import type { ChosenAccelerators } from "../shortcuts";
import type { WayBack } from "../wayBack";

export interface OverlayViewModel {
  mode: SizeMode;
  tone: Tone;
  plate: PlateId;
  /** Background strength, 0 to 100. */
  strength: number;
  textSize: number;
  clickThrough: boolean;
  moveMode: boolean;
  controlsOpen: boolean;
  transcriptCollapsed: boolean;
  questionsCollapsed: boolean;
  answering: boolean;
  /** The answer's stream has been silent for 10 s and is still waited for. */
  stillWorking: boolean;
  capturing: boolean;
  screenshotSupported: boolean;
  paused: boolean;
  mac: boolean;
  /** Newest first. */
  transcript: VisibleTranscriptRow[];
  thread: AnswerTurn[];
  streamingText: string;
  streamingMode?: string;
  /** The turns of the selected entry; null in the live view. */
  selectedTurns: AnswerTurn[] | null;
  answered: OverlayAnswer[];
  selectedId: string | null;
  currentRow: string;
  liveQuestion: string;
  screenshots: string[];
  typed: string;
  sessionLabel: string;
  /** Which sides of the call are being transcribed now. */
  heard: { mic: boolean; interviewer: boolean };
  /** When the screen opened (ms): the status pill counts from it, pauses included. */
  openedAt: number;
  degradedNotice: boolean;
  /** The host's platform; null in a browser. */
  hostPlatform: "linux" | "windows" | null;
  snappedTo: SnapEdge | "centre" | null;
  /** The accelerators registered for the rows with fall-backs. */
  shortcuts: ChosenAccelerators;
  /** Registrations of the global shortcuts settled so far; the root shows it to observers. */
  shortcutRuns: number;
  /** How click-through is left (its key, or the `--action` command); null: it cannot be. */
  wayBack: WayBack;
  /** Click-through was asked for and refused, for want of a way back. */
  clickThroughRefused: boolean;
  end: { open: boolean; saving: boolean; error: string | null; kept: boolean };
  /** Set while the session's own account is not the one signed in. */
  account?: AccountNotice | null;
}

export interface OverlayActions {
  answer(): void;
  answerLine(text: string): void;
  categoryAnswer(category: AnswerCategory): void;
  regenerate(question: string): void;
  screenshot(): void;
  removeScreenshot(index: number): void;
  selectEntry(id: string | null): void;
  toggleTranscript(): void;
  toggleQuestions(): void;
  setPanes(collapsed: boolean): void;
  setMode(mode: SizeMode): void;
  expand(): void;
  snap(edge: SnapEdge | "centre"): void;
  toggleClickThrough(): void;
  setControlsOpen(open: boolean): void;
  setPlate(plate: PlateId): void;
  setStrength(value: number): void;
  setTextSize(size: number): void;
  togglePause(): void;
  enterMoveMode(): void;
  dismissDegraded(): void;
  dismissClickThroughRefused(): void;
  setTyped(text: string): void;
  endSession(): void;
  save(): void;
  cancelEnd(): void;
  exitSaveLater(): void;
  /** Opens the sign-in in the browser. */
  signIn?(): void;
}
