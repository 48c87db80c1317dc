// Loaded by the overlay benchmark into a window labelled "overlay" of the real host: the
// live overlay screen itself, fed a 60-minute session at speed — a transcript entry every
// 5 s of session time with interims between, and 200 answers from the service — so the
// benchmark can weigh what a long session adds to the page.

import { createRoot } from "react-dom/client";
import { DesktopOverlay } from "../../overlay/DesktopOverlay";
import { dispatchLiveOverlayCommand } from "../../overlay/commands";
import { useInterviewStore } from "../../live/interviewStore";
import { ANSWER_THROTTLE_MS } from "../../overlay/overlaySession";

const SESSION_MS = 60 * 60 * 1000;
const ENTRY_EVERY_MS = 5000;

const QUESTIONS = [
  "How would you design a rate limiter for a public api?",
  "Tell me about a time you disagreed with your manager.",
  "What is the difference between a process and a thread?",
  "Walk me through how you would debug a memory leak in production.",
  "How do you decide when to add a cache?",
];
const FILLER = "I see, that makes sense, and how did the rest of the team take that decision at the time";

let answered = 0;
let lastAsked = -Infinity;
let retries = 0;

function mount(): void {
  const el = document.createElement("div");
  el.id = "root";
  document.body.replaceChildren(el);
  createRoot(el).render(<DesktopOverlay />);
}

const answersShown = () =>
  document.querySelectorAll(".ov-pane--questions .ov-question").length ||
  Number(document.querySelector(".ov-rail--right .ov-badge")?.textContent || 0);
const idle = () => !document.querySelector(".ov-waiting, .ov-turn--streaming") && !document.querySelector(".ov-input-row .ov-spin");

function until(check: () => boolean, limitMs = 30000): Promise<void> {
  const end = performance.now() + limitMs;
  return new Promise((resolve, reject) => {
    const poll = () => {
      if (check()) resolve();
      else if (performance.now() > end) reject(new Error("timed out"));
      else setTimeout(poll, 10);
    };
    poll();
  });
}

function say(text: string, speaker: "interviewer" | "user"): void {
  const store = useInterviewStore.getState();
  for (let i = 1; i <= 3; i++) store.setInterimTranscript(speaker, text.slice(0, Math.round((text.length * i) / 4)));
  store.setInterimTranscript(speaker, "");
  // Heard now, as speech at speed is: after the last answer, before the next.
  store.addTranscriptEntry({ text, speaker, timestamp: Date.now(), isQuestion: false, confidence: 0.9, keywords: [] });
}

/** Advances the session to answer `upTo`, with the conversation that leads to each. */
async function play(upTo: number, total = 200): Promise<number> {
  const entriesPerAnswer = Math.max(1, Math.floor(SESSION_MS / ENTRY_EVERY_MS / total));
  while (answered < upTo) {
    for (let i = 0; i < entriesPerAnswer - 1; i++) say(`${FILLER} (${answered}.${i})`, i % 2 ? "user" : "interviewer");
    say(`${QUESTIONS[answered % QUESTIONS.length]} Part ${answered + 1}.`, "interviewer");
    const before = answersShown();
    // The screen takes one answer request per throttle interval (and the bus one identical
    // command per de-duplication window): a user pressing faster is not what is weighed here.
    // A command that started nothing is pressed again, as a user would.
    for (;;) {
      const wait = lastAsked + ANSWER_THROTTLE_MS + 20 - performance.now();
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      lastAsked = performance.now();
      dispatchLiveOverlayCommand({ action: "answer" }, "window-keyboard");
      try {
        await until(() => answersShown() > before && idle(), 2 * ANSWER_THROTTLE_MS);
        break;
      } catch {
        if (!idle()) await until(() => answersShown() > before && idle());
        if (answersShown() > before) break;
        retries++;
      }
    }
    answered++;
  }
  return answered;
}

declare global {
  interface Window {
    __sessionBench: typeof api;
  }
}

const api = {
  mount,
  ready: () => !!document.querySelector("[data-overlay-root]"),
  play,
  answered: () => answered,
  /** Answer commands that started nothing and were sent again. */
  retries: () => retries,
  entries: () => useInterviewStore.getState().session.transcript.length,
};
window.__sessionBench = api;
