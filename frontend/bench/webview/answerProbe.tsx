// Loaded into a page by the webview benchmark (tests/bench/answers.mjs, in the real host)
// and by the browser test of `useAIAssistant`: the answer engine behind the hook, rendering
// the streamed answer as the overlay does, with marks for the first byte of the stream and
// the commit of its text, and the focus and context functions timed on 2000 entries.

import { StrictMode, useEffect, useLayoutEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { chooseAnswerFocus, formatTranscriptSince, appendInterviewerInterim } from "../../live/focus";
import { useInterviewStore } from "../../live/interviewStore";
import { browserTimers } from "../../live/answerStream";
import { createPrefetchStore } from "../../live/prefetch";
import { useAIAssistant, type AIAssistant } from "../../live/useAIAssistant";
import { benchTranscript } from "../transcriptFixture";

interface Marks {
  /** Wall clock (Date.now) and page clock when the first byte of the answer stream reached the page. */
  firstByteWall?: number;
  firstBytePerf?: number;
  /** Page clock when React committed the first text, and the frame after it. */
  commitPerf?: number;
  framePerf?: number;
  /** For a take-over: when it was asked for, and whether its text was in the store before returning. */
  askedWall?: number;
  askedPerf?: number;
  textBeforeReturn?: boolean;
  text?: string;
  done?: boolean;
}

let marks: Marks = {};
let plain: HTMLDivElement | null = null;
let root: Root | null = null;
let assistant: AIAssistant | null = null;
let service = { origin: "", token: "" };

/** Stamps the first byte of each answer stream as the page receives it. */
async function stampedFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const response = await fetch(input, init);
  if (!String(input).endsWith("/api/ai/answer") || !response.body) return response;
  const reader = response.body.getReader();
  const body = new ReadableStream<Uint8Array>({
    async pull(controller) {
      const { done, value } = await reader.read();
      if (done) return controller.close();
      if (marks.firstByteWall === undefined) {
        marks.firstByteWall = Date.now();
        marks.firstBytePerf = performance.now();
      }
      controller.enqueue(value);
    },
    cancel: (reason) => reader.cancel(reason),
  });
  return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
}

function AnswerView() {
  const text = useInterviewStore((s) => s.session.currentSuggestion);
  useLayoutEffect(() => {
    if (!text || marks.commitPerf !== undefined) return;
    marks.commitPerf = performance.now();
    requestAnimationFrame(() => (marks.framePerf = performance.now()));
  }, [text]);
  return (
    <div
      style={{
        position: "fixed",
        inset: 0,
        zIndex: 2147483647,
        background: "#000",
        color: "#00ff00",
        font: "bold 44px/1.2 sans-serif",
        padding: "24px",
        whiteSpace: "pre-wrap",
        overflow: "hidden",
      }}
    >
      {text}
    </div>
  );
}

const prefetch = createPrefetchStore({
  fetch: (input, init) => fetch(input, init),
  getToken: async () => service.token,
  url: () => `${service.origin}/api/ai/prefetch`,
  now: Date.now,
  timers: browserTimers,
});

function Probe() {
  const current = useAIAssistant({
    fetch: stampedFetch,
    getToken: async () => service.token,
    apiUrl: (path) => `${service.origin}${path}`,
    prefetch,
  });
  useEffect(() => {
    assistant = current;
  }, [current]);
  return <AnswerView />;
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

/** Per-call times from batches: the page clock counts whole milliseconds, so each batch runs `batch` calls. */
function timePerCall(run: () => unknown, batches = 300, batch = 20): { p50: number; p95: number; max: number } {
  for (let i = 0; i < 500; i++) run();
  const times: number[] = [];
  for (let b = 0; b < batches; b++) {
    const start = performance.now();
    for (let i = 0; i < batch; i++) run();
    times.push((performance.now() - start) / batch);
  }
  times.sort((a, b) => a - b);
  return { p50: times[Math.floor(batches * 0.5)], p95: times[Math.floor(batches * 0.95)], max: times[batches - 1] };
}

declare global {
  interface Window {
    __answerBench?: typeof api;
  }
}

const api = {
  mount(origin: string, token: string) {
    service = { origin, token };
    const host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
    root.render(
      <StrictMode>
        <Probe />
      </StrictMode>,
    );
  },
  ready: () => assistant !== null,
  /** The screen goes away. */
  unmount() {
    root?.unmount();
    root = null;
  },
  /** What the answer view shows. */
  shownText: () => useInterviewStore.getState().session.currentSuggestion,
  state: () => (assistant ? { busy: assistant.busy, phase: assistant.phase } : null),
  /** An empty, painted screen and fresh marks. */
  async reset() {
    useInterviewStore.getState().setCurrentSuggestion("");
    if (plain) plain.textContent = "";
    marks = {};
    await frame();
    await frame();
  },
  ask(focus: string) {
    void assistant!.getSuggestion({ focusOverride: focus, force: true }).then((text) => {
      marks.text = text;
      marks.done = true;
    });
  },
  prime(focus: string) {
    assistant!.primePrefetch(focus);
  },
  primedStatus: (focus: string) => prefetch.lookupPrefetch(focus)?.status ?? "none",
  /** Asks for an answer at the start of a frame, as a key press would. */
  async takeOver(focus: string) {
    await frame();
    marks.askedWall = Date.now();
    marks.askedPerf = performance.now();
    const answer = assistant!.getSuggestion({ focusOverride: focus });
    marks.textBeforeReturn = useInterviewStore.getState().session.currentSuggestion !== "";
    marks.text = await answer;
    marks.done = true;
  },
  /**
   * The platform's own floor: the same text put straight into the DOM at the start of a
   * frame, with no engine, store or React in between.
   */
  async plainText(text: string) {
    if (!plain) {
      plain = document.createElement("div");
      plain.style.cssText =
        "position:fixed;inset:0;z-index:2147483647;pointer-events:none;color:#00ff00;font:bold 44px/1.2 sans-serif;padding:24px;white-space:pre-wrap";
      document.body.appendChild(plain);
      await frame();
    }
    await frame();
    marks.askedWall = Date.now();
    plain.textContent = text;
    marks.done = true;
  },
  marks: () => marks,
  focusAndContext() {
    const out: Record<string, { p50: number; p95: number; max: number }> = {};
    for (const [name, entries] of [
      ["question", benchTranscript(true)],
      ["no question", benchTranscript(false)],
    ] as const) {
      const checkpoint = entries[1000].timestamp;
      const interim = "and how would you shard the counters";
      out[`focus, ${name}`] = timePerCall(() =>
        chooseAnswerFocus({ transcript: entries, checkpoint, interim, recentTranscript: "", hasScreenshots: false }),
      );
      out[`context, ${name}`] = timePerCall(() => appendInterviewerInterim(formatTranscriptSince(entries, checkpoint), interim));
      out[`focus, ${name}, no checkpoint`] = timePerCall(() =>
        chooseAnswerFocus({ transcript: entries, checkpoint: 0, interim, recentTranscript: "", hasScreenshots: false }),
      );
      out[`context, ${name}, no checkpoint`] = timePerCall(() => formatTranscriptSince(entries, 0));
    }
    return out;
  },
};

window.__answerBench = api;
