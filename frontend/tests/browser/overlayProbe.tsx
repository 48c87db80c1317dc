// The overlay's layout with a fixture state the test sets, over a backdrop the test picks:
// for layout checks and pictures without a live session behind it.
import { createRoot } from "react-dom/client";
import "../../pages/shared/base.css";
import { OverlayLayout } from "../../overlay/layout/OverlayLayout";
import type { OverlayActions, OverlayViewModel } from "../../overlay/layout/types";

export const FIXTURE_VM: OverlayViewModel = {
  mode: "full",
  tone: "dark",
  plate: "warm",
  strength: 0,
  textSize: 13,
  clickThrough: false,
  moveMode: false,
  controlsOpen: false,
  transcriptCollapsed: false,
  questionsCollapsed: false,
  answering: false,
  stillWorking: false,
  capturing: false,
  screenshotSupported: true,
  paused: false,
  mac: false,
  transcript: [],
  thread: [],
  streamingText: "",
  selectedTurns: null,
  answered: [],
  selectedId: null,
  currentRow: "",
  liveQuestion: "",
  screenshots: [],
  typed: "",
  sessionLabel: "Acme · Sta…",
  openedAt: Date.now() - 754_000,
  heard: { mic: true, interviewer: true },
  degradedNotice: false,
  hostPlatform: "linux",
  snappedTo: null,
  shortcuts: {},
  shortcutRuns: 0,
  wayBack: { kind: "shortcut" },
  clickThroughRefused: false,
  end: { open: false, saving: false, error: null, kept: false },
};

declare global {
  interface Window {
    overlayProbe: {
      render(patch: Partial<OverlayViewModel>, backdrop?: string): void;
      calls: string[];
    };
  }
}

const calls: string[] = [];
const actions = new Proxy({} as OverlayActions, {
  get:
    (_t, name) =>
    (...args: unknown[]) =>
      calls.push(`${String(name)}(${args.map((a) => JSON.stringify(a)).join(",")})`),
});
const root = createRoot(document.getElementById("root")!);

window.overlayProbe = {
  calls,
  render(patch, backdrop = "") {
    document.body.style.background = backdrop;
    root.render(<OverlayLayout vm={{ ...FIXTURE_VM, ...patch }} actions={actions} onDragStart={() => calls.push("drag")} />);
  },
};
document.title = "overlay probe ready";
