#!/usr/bin/env node
/**
 * devstack benchmarks (`node dist/bench.js`, or `benchDevstack()` from ../tests/bench):
 *   - word error rate of the stand-in recogniser on 20 fixed spoken questions (espeak-ng), target <= 15 %;
 *   - the recogniser's real-time factor and start-up time (warm-up included);
 *   - devstack cold start with a fresh database (process start to ready), target <= 3 s.
 */
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { defaultOptions, DEVSTACK_DIR } from "./config.js";
import { SpeechEngine, type RecognizerEvent } from "./speech/engine.js";

export const BENCH_QUESTIONS = [
  "Tell me about yourself.",
  "Why do you want to work here?",
  "What is your biggest weakness?",
  "Tell me about a time you had a conflict with a coworker.",
  "Describe a situation where you had to meet a tight deadline.",
  "What is the difference between let, const and var in JavaScript?",
  "What is a closure in JavaScript?",
  "How does async and await work?",
  "What is the difference between an Observable and a promise?",
  "What are React hooks?",
  "How would you reverse a linked list?",
  "How does a hash map handle collisions?",
  "What is the time complexity of binary search?",
  "How would you design a rate limiter?",
  "How would you design a URL shortener?",
  "What is the difference between SQL and NoSQL databases?",
  "What is database sharding?",
  "How do you handle failures in a distributed system?",
  "What is the difference between a process and a thread?",
  "How do you keep your skills up to date?",
];

function speak(text: string): Buffer {
  const wav = execFileSync("espeak-ng", ["-v", "en-us", "-s", "165", "--stdout", text], { maxBuffer: 1 << 26 });
  return execFileSync(
    "sox",
    ["-D", "-t", "wav", "-", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", "-", "pad", "0.3", "1.2"],
    {
      input: wav,
      maxBuffer: 1 << 26,
    },
  );
}

function words(s: string) {
  return s
    .toLowerCase()
    .replace(/[^a-z0-9' ]+/g, " ")
    .split(/\s+/)
    .filter(Boolean);
}

function editDistance(a: string[], b: string[]) {
  const d = Array.from({ length: a.length + 1 }, (_, i) => Array.from({ length: b.length + 1 }, (_, j) => (i === 0 ? j : j === 0 ? i : 0)));
  for (let i = 1; i <= a.length; i++)
    for (let j = 1; j <= b.length; j++)
      d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
  return d[a.length][b.length];
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};

export async function benchRecognizer(log: (m: string) => void = () => undefined) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "movra-bench-"));
  const engine = new SpeechEngine({ recognizer: defaultOptions().recognizer, dataDir, log });
  await engine.start();
  if (!engine.available) throw new Error(engine.problem);
  await engine.prepare([]);
  let errors = 0;
  let total = 0;
  let busy = 0;
  let audio = 0;
  const startups: number[] = [];
  const misses: string[] = [];
  for (const q of BENCH_QUESTIONS) {
    const pcm = speak(q);
    const rec = await engine.spawn([]);
    const finals: string[] = [];
    const done = new Promise<void>((resolve, reject) => {
      rec.on("event", (e: RecognizerEvent) => {
        if (e.event === "ready") startups.push(e.startup_ms ?? 0);
        if (e.event === "final" && e.text) finals.push(e.text);
        if (e.event === "end") {
          busy += e.busy_ms ?? 0;
          audio += e.audio_seconds ?? 0;
          resolve();
        }
      });
      rec.on("failed", (m: string) => reject(new Error(m)));
    });
    rec.write(pcm);
    rec.finish();
    await done;
    const ref = words(q);
    const hyp = words(finals.join(" "));
    const e = editDistance(ref, hyp);
    errors += e;
    total += ref.length;
    if (e) misses.push(`"${q}" -> "${finals.join(" ")}"`);
    log(`${e ? "x" : "."} ${q} -> ${finals.join(" ")}`);
  }
  fs.rmSync(dataDir, { recursive: true, force: true });
  return { wer: errors / total, errors, words: total, rtf: busy / 1000 / audio, startupMs: median(startups), misses };
}

/** Process start to ready with a new, empty database; `initdb` forces the path without the template cluster. */
export async function benchColdStart(runs = 3, initdb = false) {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    const env = initdb ? { ...process.env, MOVRA_DEVSTACK_PG_TEMPLATE: "0" } : process.env;
    const child = spawn(process.execPath, [path.join(DEVSTACK_DIR, "dist", "main.js"), "--port", "0", "--quiet"], {
      stdio: ["ignore", "pipe", "pipe"],
      env,
    });
    let out = "";
    const ready = await new Promise<number>((resolve, reject) => {
      child.stdout.on("data", (d) => {
        out += d.toString();
        if (out.includes("DEVSTACK_READY")) resolve(Number(process.hrtime.bigint() - t0) / 1e6);
      });
      child.on("exit", (code) => reject(new Error(`devstack exited with ${code} before it was ready`)));
    });
    times.push(ready);
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    await exited;
  }
  return { medianMs: median(times), minMs: Math.min(...times), maxMs: Math.max(...times), runs };
}

/** Figures for the project's benchmark table. */
export async function benchDevstack(): Promise<Record<string, string>> {
  const rec = await benchRecognizer();
  const cold = await benchColdStart();
  const first = await benchColdStart(1, true);
  return {
    "speech WER, 20 spoken questions (target <= 15 %)": `${(rec.wer * 100).toFixed(1)} % (${rec.errors}/${rec.words} words) ${rec.wer <= 0.15 ? "ok" : "OVER TARGET"}`,
    "speech real-time factor": rec.rtf.toFixed(3),
    "speech recogniser start-up incl. warm-up (median)": `${rec.startupMs.toFixed(0)} ms`,
    "devstack cold start, fresh database (target <= 3 s)": `${(cold.medianMs / 1000).toFixed(2)} s median of ${cold.runs} (min ${(cold.minMs / 1000).toFixed(2)} s) ${cold.medianMs <= 3000 ? "ok" : "OVER TARGET"}`,
    "devstack cold start without the template (initdb)": `${(first.medianMs / 1000).toFixed(2)} s`,
  };
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const verbose = process.argv.includes("--verbose");
  (async () => {
    const rec = await benchRecognizer(verbose ? (m) => console.log(`  ${m}`) : undefined);
    const cold = await benchColdStart();
    const first = await benchColdStart(1, true);
    const rows: Array<[string, string]> = [
      ["speech WER, 20 spoken questions (target <= 15 %)", `${(rec.wer * 100).toFixed(1)} % (${rec.errors}/${rec.words} words)`],
      ["speech real-time factor", rec.rtf.toFixed(3)],
      ["speech recogniser start-up incl. warm-up (median)", `${rec.startupMs.toFixed(0)} ms`],
      [
        "devstack cold start, fresh database (target <= 3 s)",
        `${(cold.medianMs / 1000).toFixed(2)} s median of ${cold.runs} (min ${(cold.minMs / 1000).toFixed(2)}, max ${(cold.maxMs / 1000).toFixed(2)})`,
      ],
      ["devstack cold start without the template (initdb)", `${(first.medianMs / 1000).toFixed(2)} s`],
    ];
    console.log("== devstack");
    for (const [k, v] of rows) console.log(`${k.padEnd(56)} ${v}`);
    for (const m of rec.misses) console.log(`  miss: ${m}`);
    const ok = rec.wer <= 0.15 && cold.medianMs <= 3000;
    console.log(ok ? "targets met" : "TARGET MISSED");
    process.exitCode = ok ? 0 : 1;
  })().catch((e) => {
    console.error(e);
    process.exitCode = 1;
  });
}
