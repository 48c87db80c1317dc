/**
 * The speech engine: prepares a language model and dictionary per set of key terms (cached on
 * disk) and spawns the native recogniser (movra-recognizer, pocketsphinx) for each socket.
 */
import { spawn, type ChildProcess } from "node:child_process";
import crypto from "node:crypto";
import { EventEmitter } from "node:events";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { DEVSTACK_DIR } from "../config.js";
import { buildArpa, buildDict, corpusSentences, keytermSentences, parseDict, type Pronunciations } from "./lm.js";

export const MODEL_DIR = process.env.MOVRA_POCKETSPHINX_MODEL || "/usr/share/pocketsphinx/model/en-us";
export const SPEECH_DIR = path.join(DEVSTACK_DIR, "speech");
const LM_VERSION = "bigram-ad-0.5-v1";
/** How many times a key term counts as a sentence of the corpus (its boost). */
const KEYTERM_WEIGHT = 3;

export interface RecognizerEvent {
  event: "ready" | "speech_start" | "partial" | "final" | "utterance_end" | "end" | "error";
  /** Audio time (seconds since the stream began) when the event happened. */
  time?: number;
  text?: string;
  start?: number;
  end?: number;
  confidence?: number;
  /** Words of a partial or final (a partial's have no confidence yet). */
  words?: Array<{ word: string; start: number; end: number; confidence?: number }>;
  /** A final that answers `finalize()`. */
  from_finalize?: boolean;
  /** utterance_end: the end of the last word before the gap. */
  last_word_end?: number;
  startup_ms?: number;
  audio_seconds?: number;
  busy_ms?: number;
  rtf?: number;
  message?: string;
}

/** Largest audio frame written to the recogniser (it refuses frames above 16 MiB). */
const MAX_FRAME = 1024 * 1024;

export class RecognizerProcess extends EventEmitter {
  readonly child: ChildProcess;
  private exited = false;
  constructor(bin: string, args: string[]) {
    super();
    this.child = spawn(bin, args, { stdio: ["pipe", "pipe", "pipe"] });
    this.child.stdin!.on("error", () => undefined);
    this.child.on("error", (e) => this.emit("failed", e.message));
    this.child.on("exit", (code, signal) => {
      this.exited = true;
      this.emit("exit", code, signal);
    });
    let stderr = "";
    this.child.stderr!.on("data", (d) => (stderr = (stderr + d.toString()).slice(-2000)));
    readline.createInterface({ input: this.child.stdout! }).on("line", (line) => {
      try {
        this.emit("event", JSON.parse(line) as RecognizerEvent);
      } catch {
        /* not a line of ours */
      }
    });
    this.on("exit", (code) => {
      if (code && code !== 0) this.emit("failed", stderr.trim() || `recogniser exited with ${code}`);
    });
  }
  /** Feeds audio; false when the recogniser is behind (wait for `whenDrained` before more). */
  write(pcm: Buffer): boolean {
    let more = true;
    for (let off = 0; off < pcm.length; off += MAX_FRAME) more = this.send("a", pcm.subarray(off, off + MAX_FRAME));
    return more;
  }
  /** Ends the utterance in progress after the audio written so far: answered by a final with `from_finalize`. */
  finalize(): boolean {
    return this.send("f");
  }
  /** One input frame: a type byte, a little-endian 32-bit length, the payload. */
  private send(kind: "a" | "f", payload?: Buffer): boolean {
    if (this.exited || !this.child.stdin!.writable) return true;
    const header = Buffer.alloc(5);
    header[0] = kind.charCodeAt(0);
    header.writeUInt32LE(payload?.length ?? 0, 1);
    return this.child.stdin!.write(payload ? Buffer.concat([header, payload]) : header);
  }
  whenDrained(fn: () => void) {
    this.child.stdin!.once("drain", fn);
  }
  /** Audio written but not yet taken by the recogniser. */
  get backlog(): number {
    return this.child.stdin!.writableLength;
  }
  /** End of audio: the recogniser finishes the utterance in progress, reports "end" and exits. */
  finish() {
    if (!this.exited) this.child.stdin!.end();
  }
  kill() {
    if (!this.exited) this.child.kill("SIGKILL");
  }
}

export class SpeechEngine {
  private dict?: Pronunciations;
  private corpus: string[][] = [];
  private cacheDir: string;
  private readonly building = new Map<string, Promise<{ lm: string; dict: string }>>();
  available = false;
  problem?: string;

  constructor(readonly opts: { recognizer: string; dataDir: string; log: (m: string) => void }) {
    this.cacheDir = path.join(opts.dataDir, "speech-cache");
  }

  async start() {
    if (!fs.existsSync(this.opts.recognizer)) {
      this.problem = `recogniser not built (${this.opts.recognizer}); run the build first`;
      this.opts.log(`speech: ${this.problem}`);
      return;
    }
    this.available = true;
    fs.mkdirSync(this.cacheDir, { recursive: true });
    this.corpus = corpusSentences(fs.readFileSync(path.join(SPEECH_DIR, "corpus.txt"), "utf8"));
    // Build the model without key terms soon after start-up, off the start-up path.
    setTimeout(() => void this.prepare([]).catch((e) => this.opts.log(`speech: ${(e as Error).message}`)), 200).unref();
  }

  private loadDict(): Pronunciations {
    if (!this.dict) {
      const d = parseDict(fs.readFileSync(path.join(MODEL_DIR, "cmudict-en-us.dict"), "utf8"));
      // The shipped extra dictionary wins over CMUdict's guesses for technical words.
      const extra = parseDict(fs.readFileSync(path.join(SPEECH_DIR, "extra.dict"), "utf8"));
      for (const [w, p] of extra) d.set(w, p);
      this.dict = d;
    }
    return this.dict;
  }

  /** Language model and dictionary files for a set of key terms (built once, then cached). */
  prepare(keyterms: string[] = []): Promise<{ lm: string; dict: string }> {
    const terms = keytermSentences(keyterms);
    const key = crypto
      .createHash("sha256")
      .update(LM_VERSION)
      .update(fs.readFileSync(path.join(SPEECH_DIR, "corpus.txt")))
      .update(fs.readFileSync(path.join(SPEECH_DIR, "extra.dict")))
      .update(JSON.stringify(terms.map((t) => t.join(" ")).sort()))
      .digest("hex")
      .slice(0, 24);
    const lm = path.join(this.cacheDir, `${key}.lm`);
    const dict = path.join(this.cacheDir, `${key}.dict`);
    const pending = this.building.get(key);
    if (pending) return pending;
    const job = (async () => {
      if (!fs.existsSync(lm) || !fs.existsSync(dict)) {
        const sentences = [...this.corpus];
        for (const t of terms) for (let i = 0; i < KEYTERM_WEIGHT; i++) sentences.push(t);
        const vocab = new Set(sentences.flat());
        fs.writeFileSync(`${dict}.tmp`, buildDict(vocab, this.loadDict()));
        fs.writeFileSync(`${lm}.tmp`, buildArpa(sentences));
        fs.renameSync(`${dict}.tmp`, dict);
        fs.renameSync(`${lm}.tmp`, lm);
      }
      return { lm, dict };
    })();
    this.building.set(key, job);
    return job;
  }

  /**
   * A recogniser for one socket, warmed up with the fixed clip. `fast`: partials every 160 ms
   * instead of 300; `utteranceEndMs`: UtteranceEnd events after that gap without words.
   */
  async spawn(keyterms: string[], options: { fast?: boolean; utteranceEndMs?: number } = {}): Promise<RecognizerProcess> {
    if (!this.available) throw new Error(this.problem ?? "speech recogniser unavailable");
    const { lm, dict } = await this.prepare(keyterms);
    const args = ["--framed", "--hmm", path.join(MODEL_DIR, "en-us"), "--lm", lm, "--dict", dict];
    args.push("--warmup", path.join(SPEECH_DIR, "warmup.raw"), "--partial-ms", options.fast ? "160" : "300");
    if (options.utteranceEndMs) args.push("--utterance-end-ms", String(options.utteranceEndMs));
    return new RecognizerProcess(this.opts.recognizer, args);
  }

  close() {}
}
