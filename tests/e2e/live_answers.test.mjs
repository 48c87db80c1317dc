// The answer key pressed when people press it: from just before the interviewer's question
// ends to well after. The question's final arrives most of a second after its audio ends,
// so a press in between asks about words still being recognised; every answer must still
// be to the question just asked — not to the one before, nor to a garbled guess — and the
// saved session records the questions as they were said. In the real host under Xvfb, with
// espeak-ng questions played into the loopback of a private sound server and devstack.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { acceptSignIn, startDesktop, startHost, sleep } from "./lib/desktop.mjs";
import { startDevstack } from "./lib/devstack.mjs";
import { CALL_LEVEL, flowRecords, openLiveOverlay, play, speechWav, wordErrorRate } from "./lib/live.mjs";

// Seconds after the end of the question's audio, each offset twice; each question unlike the
// one before, so an answer to the previous question (or to both) is told apart.
const QUESTIONS = [
  "Tell me about a time you disagreed with your manager.",
  "What is the difference between a promise and a callback?",
  "Describe a situation where you had to meet a tight deadline.",
  "How do you handle pressure and stress at work?",
  "What is a closure in JavaScript?",
  "How do you give feedback to a teammate?",
];
const OFFSETS = [-0.3, 0.3, 0.5, 0.7, 1.0, 1.7];
const PRESSES = [...OFFSETS, ...OFFSETS].map((offset, i) => [offset, QUESTIONS[(i + Math.floor(i / 6)) % QUESTIONS.length]]);
// Within what the offline stand-in recogniser gets wrong on a loaded machine; a press before
// the end also leaves out the last word or two. The answer to another question is far beyond.
const MATCH = 0.4;

let devstack;
let desktop;
let host;
let user;

async function signUp(ds) {
  const res = await fetch(`${ds.origin}/auth/v1/signup`, {
    method: "POST",
    headers: { apikey: ds.anonKey, "Content-Type": "application/json" },
    body: JSON.stringify({ email: `answers.${process.pid}@example.com`, password: "correct horse battery" }),
  });
  const body = await res.json();
  assert.ok(body.access_token, JSON.stringify(body));
  return { token: body.access_token, refresh: body.refresh_token };
}

before(async () => {
  devstack = await startDevstack();
  user = await signUp(devstack);
  desktop = await startDesktop({ audio: true, microphone: true });
  const link = `movra://auth?access_token=${encodeURIComponent(user.token)}&refresh_token=${encodeURIComponent(user.refresh)}`;
  host = await startHost(desktop, { args: [link] });
  await acceptSignIn(host);
  await host.waitFor(() => host.run(`arguments[0](document.querySelector("[data-testid=workspace-user]")?.innerText ?? "")`), {
    what: "the signed-in workspace",
    timeout: 30000,
  });
  await openLiveOverlay(host, desktop, { company: "Acme", jobRole: "Frontend Engineer", interviewType: "mixed" });
});

after(async () => {
  await host?.stop();
  await desktop?.stop();
  await devstack?.stop();
});

/** The answer key as the overlay receives it from its global shortcut. */
const pressAnswer = () =>
  host.run(
    `window.__MOVRA__.invoke("event:emit_to", { target: "overlay", event: "movra-overlay-command", payload: { action: "answer" } }).then(() => arguments[0]())`,
  );

/** The finished answer's text once it differs from `previous`. */
const finishedAnswer = (previous) =>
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

/** The question the local composer says it answered. */
const questionOf = (answer) => /Question:\s*(.*)/.exec(answer)?.[1] ?? "";

test("pressed from 0.3 s before to 1.7 s after the question ends, every answer is to the question just asked", async () => {
  const table = [];
  let previousAnswer = "";
  let previousQuestion = "";
  for (const [offset, question] of PRESSES) {
    const wav = speechWav(desktop, question, CALL_LEVEL);
    const seconds = Number(execFileSync("soxi", ["-D", wav]).toString());
    const flowBefore = (await flowRecords(host)).length;
    const playing = play(desktop, "virt", wav);
    const startedAt = Date.now();
    await sleep(Math.max(0, startedAt + (seconds + offset) * 1000 - Date.now()));
    await pressAnswer();
    await playing;
    const answer = await finishedAnswer(previousAnswer);
    const asked = questionOf(answer);
    const errors = wordErrorRate(question, asked);
    const settled = (await flowRecords(host)).slice(flowBefore).find((r) => r.phase === "ui.overlay_answer_settled");
    table.push({ offset, question, asked, errors: Number(errors.toFixed(2)), settled: settled?.outcome ?? "-" });
    const toThis = errors <= MATCH && (!previousQuestion || errors < wordErrorRate(previousQuestion, asked));
    assert.ok(toThis, `pressed ${offset} s after the audio ended, the answer was to "${asked}":\n${JSON.stringify(table, null, 1)}`);
    previousAnswer = answer;
    previousQuestion = question;
    // The interviewer pauses before the next question while the candidate reads.
    await sleep(1500);
  }
  console.log(table.map((r) => `${r.offset} s: ${r.errors} "${r.asked}" (${r.settled})`).join("\n"));
});

test("the saved session records each question as it was said", async () => {
  await host.run(`document.querySelector(".ov-header .ov-btn--danger").click(); arguments[0]()`);
  await host.waitFor(() => host.run(`arguments[0](document.querySelector(".ov-dialog")?.innerText ?? "")`), { what: "the end dialog" });
  await host.run(`[...document.querySelectorAll(".ov-dialog button")].find((b) => /Save/.test(b.textContent)).click(); arguments[0]()`);
  const rows = await host.waitFor(
    async () => {
      const res = await fetch(`${devstack.origin}/rest/v1/history_logs?select=*,session_qna(*)`, {
        headers: { apikey: devstack.anonKey, Authorization: `Bearer ${user.token}` },
      });
      const body = await res.json();
      // The answers are written after the session's row.
      return Array.isArray(body) && body.length === 1 && body[0].session_qna.length >= PRESSES.length && body;
    },
    { what: "the saved session", timeout: 30000 },
  );
  const saved = rows[0].session_qna.sort((a, b) => a.sort_order - b.sort_order).map((a) => a.question);
  assert.equal(saved.length, PRESSES.length, JSON.stringify(saved));
  PRESSES.forEach(([, question], i) => assert.ok(wordErrorRate(question, saved[i]) <= MATCH, `${question} was saved as "${saved[i]}"`));
});
