// The live loop at a real call's timing, in the real host under Xvfb with a private sound
// server and devstack: spoken questions (espeak-ng) played into the loopback, answered by
// the overlay. (a) end of the question's audio -> its prefetched answer complete, no key
// pressed; (b) the answer shortcut (XTEST) -> the answer in the DOM and the frame after it;
// (c) the key pressed at offsets around the end of the audio: how many answers were to the
// question just asked.
import { execFileSync } from "node:child_process";
import { acceptSignIn, startDesktop, startHost, sleep } from "../e2e/lib/desktop.mjs";
import { startDevstack } from "../e2e/lib/devstack.mjs";
import { CALL_LEVEL, flowRecords, openLiveOverlay, play, speechWav, wordErrorRate } from "../e2e/lib/live.mjs";
import { keyPresser } from "./overlay.mjs";

const QUESTIONS = [
  "Tell me about a time you disagreed with your manager.",
  "What is the difference between a promise and a callback?",
  "Describe a situation where you had to meet a tight deadline.",
  "How do you handle pressure and stress at work?",
  "How do you give feedback to a teammate?",
];
const OFFSETS = [-0.3, 0.3, 0.5, 0.7, 1.0, 1.7];
// What the offline recogniser gets wrong stays well below; another question is far above.
const MATCH = 0.4;
// Long enough after a question for its prefetch to have finished.
const LATE_PRESS_S = 4;

const percentile = (values, p) => {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] : NaN;
};
const fmt = (values) => `median ${percentile(values, 0.5).toFixed(0)}, p95 ${percentile(values, 0.95).toFixed(0)}, max ${Math.max(...values).toFixed(0)} (n=${values.filter(Number.isFinite).length})`;

async function signUp(ds) {
  const res = await fetch(`${ds.origin}/auth/v1/signup`, {
    method: "POST",
    headers: { apikey: ds.anonKey, "Content-Type": "application/json" },
    body: JSON.stringify({ email: `live.bench.${process.pid}@example.com`, password: "correct horse battery" }),
  });
  const body = await res.json();
  if (!body.access_token) throw new Error(`sign-up failed: ${JSON.stringify(body)}`);
  return `movra://auth?access_token=${encodeURIComponent(body.access_token)}&refresh_token=${encodeURIComponent(body.refresh_token)}`;
}

/** The finished answer's text once it differs from `previous`. */
const finishedAnswer = (host, previous) =>
  host.waitFor(
    () =>
      host.run(
        `const r = document.querySelector("[data-movra-answer-scroll] .ai-response-render");
         const busy = !!document.querySelector(".ov-waiting, .ov-turn--streaming");
         arguments[1](r && !busy && r.innerText !== arguments[0] ? r.innerText : null)`,
        previous,
      ),
    { what: "the answer", timeout: 30000 },
  );

/**
 * Marks, in the page, the first change of the answer pane after arming, the start of the
 * rendering update after it (its animation-frame callbacks) and the end of that update (the
 * first task after it, once style, layout and paint are done).
 */
const armPaintMark = (host) =>
  host.run(`
    window.__answerShown = null;
    const pane = document.querySelector("[data-movra-answer-scroll]")?.parentElement ?? document.querySelector("[data-overlay-root]");
    const seen = new MutationObserver(() => {
      seen.disconnect();
      const dom = Date.now();
      requestAnimationFrame(() => {
        const update = Date.now();
        setTimeout(() => (window.__answerShown = { dom, update, frame: Date.now() }), 0);
      });
    });
    seen.observe(pane, { subtree: true, childList: true, characterData: true });
    arguments[0]();`);

/** The question the local composer says it answered. */
const questionOf = (answer) => /Question:\s*(.*)/.exec(answer)?.[1] ?? "";

export async function benchLive() {
  const ds = await startDevstack();
  const desktop = await startDesktop({ audio: true, microphone: true });
  let host;
  let keys;
  try {
    host = await startHost(desktop, { args: [await signUp(ds)] });
    await acceptSignIn(host);
    await host.waitFor(() => host.run(`arguments[0](!!document.querySelector("[data-testid=workspace-user]"))`), { what: "the signed-in workspace", timeout: 30000 });
    await openLiveOverlay(host, desktop, { company: "Acme", jobRole: "Frontend Engineer", interviewType: "mixed" });
    keys = await keyPresser(desktop, ["Control_L", "Alt_L", "a"]);
    let previous = "";

    /** Plays the question and presses the key `offset` seconds after its audio ends. */
    async function ask(question, offset, { measurePaint = false } = {}) {
      const wav = speechWav(desktop, question, CALL_LEVEL);
      const seconds = Number(execFileSync("soxi", ["-D", wav]).toString());
      const flowFrom = (await flowRecords(host)).length;
      const startedAt = Date.now();
      const playing = play(desktop, "virt", wav);
      const audioEnd = startedAt + seconds * 1000;
      await sleep(Math.max(0, audioEnd + offset * 1000 - Date.now()));
      if (measurePaint) await armPaintMark(host);
      const pressedAt = await keys.press();
      await playing;
      // A press the shortcut lost (a known fault of the X11 grab) counts as a wrong answer.
      const answer = await finishedAnswer(host, previous).catch(() => "");
      if (answer) previous = answer;
      const flow = (await flowRecords(host)).slice(flowFrom);
      const asked = answer ? questionOf(answer) : "(no answer)";
      const shown = measurePaint ? await host.run("arguments[0](window.__answerShown)") : null;
      const hit = flow.find((r) => r.phase === "answer.prefetch_hit");
      const finished = hit && flow.find((r) => r.phase === "prefetch.finished" && r.prefetchKey === hit.prefetchKey && r.status === "done");
      const started = hit && flow.find((r) => r.phase === "prefetch.started" && r.prefetchKey === hit.prefetchKey);
      await sleep(1500);
      return {
        right: wordErrorRate(question, asked) <= MATCH,
        asked,
        // The prefetch was complete before the press: that is when the answer was ready.
        readyMs: finished && finished.wallTs <= pressedAt ? finished.wallTs - audioEnd : NaN,
        startedMs: started ? started.wallTs - audioEnd : NaN,
        prefetches: new Set(flow.filter((r) => r.phase === "prefetch.started").map((r) => r.prefetchKey)).size,
        toDomMs: shown ? shown.dom - pressedAt : NaN,
        toFrameMs: shown ? shown.frame - pressedAt : NaN,
        // Where the time between the DOM and the frame goes: waiting for the page's next
        // rendering update, then that update's style, layout and paint.
        waitMs: shown ? shown.update - shown.dom : NaN,
        renderMs: shown ? shown.frame - shown.update : NaN,
      };
    }

    // A first question warms up the sockets, the code and the service.
    await ask("Tell me about yourself.", LATE_PRESS_S);
    const late = [];
    for (const q of QUESTIONS) late.push(await ask(q, LATE_PRESS_S, { measurePaint: true }));
    const byOffset = [];
    for (const offset of OFFSETS) {
      const results = [];
      for (const q of QUESTIONS) results.push(await ask(q, offset));
      byOffset.push([offset, results]);
    }

    const figures = {
      "end of audio -> prefetched answer complete, no key (ms, target median <= 1000)": `${fmt(late.map((r) => r.readyMs))}; ${late.filter((r) => !Number.isFinite(r.readyMs)).length} of ${late.length} not ready at +${LATE_PRESS_S} s`,
      "end of audio -> the prefetch answered from started (ms)": fmt(late.map((r) => r.startedMs)),
      "prefetches started per question": fmt(late.map((r) => r.prefetches)),
      "answer key (XTEST) -> answer in the DOM (ms)": fmt(late.map((r) => r.toDomMs)),
      "answer key (XTEST) -> frame after it (ms, target p95 <= 50)": fmt(late.map((r) => r.toFrameMs)),
      "  of which: DOM -> the next rendering update starts (ms)": fmt(late.map((r) => r.waitMs)),
      "  of which: that update's style, layout and paint (ms)": fmt(late.map((r) => r.renderMs)),
      [`answers to the question just asked, key at +${LATE_PRESS_S} s`]: `${late.filter((r) => r.right).length} of ${late.length}`,
    };
    for (const [offset, results] of byOffset) {
      const wrong = results.filter((r) => !r.right).map((r) => `"${r.asked}"`);
      figures[`key ${offset >= 0 ? "+" : ""}${offset.toFixed(1)} s after the audio ends: answers to the question just asked`] =
        `${results.filter((r) => r.right).length} of ${results.length}${wrong.length ? ` (wrong: ${wrong.join(", ")})` : ""}`;
    }
    return figures;
  } finally {
    await keys?.close();
    await host?.stop();
    await desktop.stop();
    await ds.stop();
  }
}

if (process.argv[1] && new URL(import.meta.url).pathname === process.argv[1]) {
  for (const [k, v] of Object.entries(await benchLive())) console.log(`${k.padEnd(72)} ${v}`);
}
