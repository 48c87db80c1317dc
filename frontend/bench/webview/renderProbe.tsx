// Loaded into a page of the real host by the overlay benchmark (tests/bench/overlay.mjs):
// a 10 KB answer with a code block and a table grows at 30 updates a second in the answer
// renderer, and every update's script and layout time is taken; then the same growth with
// the whole text read and drawn on every update. Also: a global shortcut from the X server
// to the command bus of this page.

import type { CSSProperties } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { AIResponseRenderer } from "../../ui/answer/AIResponseRenderer";
import { WholeMarkdown } from "../../ui/answer/Markdown";
import { loadHighlighter } from "../../ui/answer/highlight";
import { overlayCodeSurfaceVars } from "../../overlay/plates";
import { createLiveOverlayCommandBus } from "../../overlay/commands";
import { createLiveOverlayGlobalShortcuts } from "../../overlay/shortcuts";
import { registerGlobalShortcut, unregisterGlobalShortcut } from "../../bridge/host";
import { benchAnswer } from "../answerFixture";

const UPDATE_MS = 1000 / 30;

let root: Root | null = null;
let box: HTMLDivElement | null = null;
let split: Array<[number, number]> = [];

function mount(): HTMLDivElement {
  box?.remove();
  root?.unmount();
  box = document.createElement("div");
  box.style.cssText =
    "position:fixed;left:0;top:0;width:600px;height:480px;overflow:auto;z-index:2147483647;padding:12px 14px;font:13px/1.5 sans-serif;background:#1d1916;color:#fff";
  document.body.appendChild(box);
  root = createRoot(box);
  return box;
}

const codeSurface = overlayCodeSurfaceVars("dark", 40) as CSSProperties;

type Variant = "incremental" | "whole";

function view(variant: Variant, content: string) {
  if (variant === "incremental")
    return <AIResponseRenderer content={content} variant="overlay" mode="coding" overlayTone="dark" codeSurface={codeSurface} />;
  return (
    <div className="ai-response-render ai-response-render--overlay" data-tone="dark" style={codeSurface}>
      <WholeMarkdown content={content} overlay />
    </div>
  );
}

/** Grows the answer in `updates` steps, one per frame slot of 33 ms; resolves with each step's ms. */
function grow(variant: Variant, updates: number): Promise<number[]> {
  const el = mount();
  const text = benchAnswer;
  const times: number[] = [];
  split = [];
  return new Promise((resolve) => {
    let i = 0;
    const step = () => {
      i++;
      const content = text.slice(0, Math.round((text.length * i) / updates));
      const t0 = performance.now();
      flushSync(() => root!.render(view(variant, content)));
      const t1 = performance.now();
      void el.offsetHeight; // the layout this update costs
      const t2 = performance.now();
      times.push(t2 - t0);
      split.push([t1 - t0, t2 - t1]);
      if (i < updates) setTimeout(step, UPDATE_MS);
      else resolve(times);
    };
    step();
  });
}

const pressed: number[] = [];
const bus = createLiveOverlayCommandBus();
bus.subscribe((command) => {
  if (command.action === "answer") pressed.push(Date.now());
});
const shortcuts = createLiveOverlayGlobalShortcuts({
  inHost: () => true,
  isMac: () => false,
  register: (accelerator, handler) => registerGlobalShortcut(accelerator, handler),
  unregister: (accelerator) => unregisterGlobalShortcut(accelerator),
  // Every press counts here: the bus's repeat filter is not what is measured.
  dispatch: (command, source) => {
    bus.resetDedupe();
    bus.dispatch(command, source);
  },
  warn: () => {},
});

declare global {
  interface Window {
    __overlayBench: typeof api;
  }
}

const api = {
  /** Loads the highlighter first, as the first code block of a session would have. */
  warm: () => loadHighlighter(),
  grow,
  bytes: () => benchAnswer.length,
  startShortcuts: () => shortcuts.start(),
  stopShortcuts: () => shortcuts.stop(),
  pressed: () => [...pressed],
  split: () => split,
};
window.__overlayBench = api;
