// Speculative answers, started while the interviewer is still speaking and kept in a small
// per-window store, so that the answer the user asks for is often already streaming. A
// sentence that grows or a question that changes replaces its stream, and at most four
// streams run at once.

import { readTextStream, STREAM_IDLE_LIMIT_MS, watchStall, type Timers } from "./answerStream";
import { detectQuestionShape } from "./focus";
import { normalizePrefetchQuestion, similarityOfNormalized } from "./similarity";

export type PrefetchStatus = "streaming" | "done" | "error" | "aborted";

export interface PrefetchEntry {
  key: string;
  question: string;
  scope: string;
  text: string;
  status: PrefetchStatus;
  startedAt: number;
  finishedAt?: number;
  cancel(): void;
}

export const PREFETCH_MIN_FOCUS_CHARS = 8;
export const PREFETCH_MAX_AGE_MS = 480_000;
export const PREFETCH_MAX_STREAMS = 4;
export const PREFETCH_LOOKUP_SIMILARITY = 0.92;
export const PREFETCH_REUSE_SIMILARITY = 0.95;
export const PREFETCH_REUSE_AGE_MS = 30_000;
export const PREFETCH_REPLACE_SIMILARITY = 0.55;
export const PREFETCH_PREFIX_CHARS = 40;
export const MAX_LIVE_SCREENSHOTS = 10;
export const SCREENSHOT_SCOPE_CHARS = 48;

/** The request body a prefetch sends: an answer request without extra context or category. */
export interface PrefetchRequest {
  focusQuestion: string;
  screenshots?: string[];
  [field: string]: unknown;
}

export interface LookupOptions {
  scope?: string;
  statuses?: readonly PrefetchStatus[];
  minSimilarity?: number;
  maxAgeMs?: number;
  minTextLength?: number;
  /** Only entries started after this time (ms epoch): made for the question asked since then. */
  startedAfter?: number;
  /** Not entries made for only the start of the question looked up: their answer is to another question. */
  wholeQuestion?: boolean;
}

/** Strings only, trimmed, empty ones dropped, the last 10 kept. */
export function capLiveScreenshots(screenshots?: readonly unknown[] | null): string[] {
  if (!screenshots || screenshots.length === 0) return [];
  const kept: string[] = [];
  for (const s of screenshots) {
    if (typeof s !== "string") continue;
    const t = s.trim();
    if (t) kept.push(t);
  }
  return kept.slice(-MAX_LIVE_SCREENSHOTS);
}

/** Length, head and tail of each screenshot: cheap, and different for different images. */
export function screenshotPrefetchScope(screenshots?: readonly unknown[] | null): string {
  return capLiveScreenshots(screenshots)
    .map((s) => `${s.length}:${s.slice(0, SCREENSHOT_SCOPE_CHARS)}:${s.slice(-SCREENSHOT_SCOPE_CHARS)}`)
    .join("|");
}

/** "pf-", the length, and the 32-bit FNV-1a hash of the normalised question and the scope. */
export function prefetchKey(question: string, scope = ""): string {
  const text = `${normalizePrefetchQuestion(question)} ${scope}`;
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return `pf-${text.length}-${(hash >>> 0).toString(36)}`;
}

export interface PrefetchDeps {
  fetch: typeof fetch;
  getToken: () => Promise<string>;
  /** Where prefetch requests go. */
  url: () => string;
  now: () => number;
  timers: Timers;
  warn?: (...args: unknown[]) => void;
  /** An entry ended (done, error or aborted), for the flow log. */
  finished?: (entry: PrefetchEntry) => void;
  streamIdleMs?: number;
}

export interface PrefetchStore {
  startPrefetch(request: PrefetchRequest): PrefetchEntry | null;
  lookupPrefetch(question: string, options?: LookupOptions): PrefetchEntry | null;
  /** By key ("pf-…") or by question, taken with no screenshots. */
  clearPrefetch(keyOrQuestion: string): void;
  clearAllPrefetches(): void;
  /** Whether this entry is still in the store (not removed or cleared). */
  has(entry: PrefetchEntry): boolean;
  entries(): PrefetchEntry[];
}

interface Held {
  entry: PrefetchEntry;
  normalized: string;
}

export function createPrefetchStore(deps: PrefetchDeps): PrefetchStore {
  // Insertion order is the order of the rules below.
  const held = new Map<string, Held>();
  const idleMs = deps.streamIdleMs ?? STREAM_IDLE_LIMIT_MS;

  const finish = (entry: PrefetchEntry, status: PrefetchStatus) => {
    if (entry.status !== "streaming") return;
    entry.status = status;
    entry.finishedAt = deps.now();
    deps.finished?.(entry);
  };

  const remove = (h: Held) => {
    if (h.entry.status === "streaming") h.entry.cancel();
    if (held.get(h.entry.key) === h) held.delete(h.entry.key);
  };

  const dropOld = () => {
    const now = deps.now();
    for (const h of [...held.values()]) {
      const { entry } = h;
      const finishedLongAgo = entry.finishedAt !== undefined && now - entry.finishedAt > PREFETCH_MAX_AGE_MS;
      const abortedLongAgo = entry.status === "aborted" && now - entry.startedAt > PREFETCH_MAX_AGE_MS;
      if (finishedLongAgo || abortedLongAgo) held.delete(entry.key);
    }
  };

  const passes = (entry: PrefetchEntry, o: LookupOptions, now: number) =>
    (!o.statuses || o.statuses.includes(entry.status)) &&
    (o.maxAgeMs === undefined || now - entry.startedAt <= o.maxAgeMs) &&
    (o.minTextLength === undefined || entry.text.trim().length >= o.minTextLength) &&
    (o.startedAfter === undefined || entry.startedAt > o.startedAfter);

  function lookup(question: string, o: LookupOptions = {}): Held | null {
    dropOld();
    const scope = o.scope ?? "";
    const now = deps.now();
    const exact = held.get(prefetchKey(question, scope));
    if (exact && passes(exact.entry, o, now)) return exact;
    const asked = normalizePrefetchQuestion(question);
    const min = o.minSimilarity ?? PREFETCH_LOOKUP_SIMILARITY;
    let best: Held | null = null;
    let bestScore = -1;
    for (const h of held.values()) {
      const { entry, normalized } = h;
      if (entry.status === "error" || entry.scope !== scope || !passes(entry, o, now)) continue;
      if (o.wholeQuestion && normalized.length < asked.length && asked.includes(normalized)) continue;
      const longer = Math.max(asked.length, normalized.length);
      const contained = asked.length >= 10 && normalized.length >= 10 && (asked.includes(normalized) || normalized.includes(asked));
      if (Math.abs(asked.length - normalized.length) > 0.3 * longer && !contained) continue;
      const score = similarityOfNormalized(asked, normalized, min);
      if (score >= min && score > bestScore) {
        best = h;
        bestScore = score;
      }
    }
    return best;
  }

  async function run(entry: PrefetchEntry, request: PrefetchRequest, controller: AbortController): Promise<void> {
    const watch = watchStall(controller, idleMs, deps.timers);
    try {
      const token = await deps.getToken().catch(() => "");
      if (entry.status !== "streaming") return;
      if (!token) return finish(entry, "error");
      const response = await deps.fetch(deps.url(), {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify(request),
        signal: controller.signal,
      });
      if (response.status === 204) {
        // The service does not prefetch this question: nothing stays behind, so asking again asks again.
        finish(entry, "done");
        if (held.get(entry.key)?.entry === entry) held.delete(entry.key);
        return;
      }
      if (!response.ok || !response.body) {
        void response.body?.cancel().catch(() => undefined);
        return finish(entry, "error");
      }
      watch.progress();
      await readTextStream(
        response.body,
        (piece) => {
          if (entry.status === "streaming") entry.text += piece;
        },
        watch.progress,
      );
      finish(entry, "done");
    } catch (error) {
      if (controller.signal.aborted && !watch.stalled) return finish(entry, "aborted");
      deps.warn?.("[movra] prefetch stream failed:", error instanceof Error ? error.message : error);
      finish(entry, "error");
    } finally {
      watch.stop();
    }
  }

  function start(request: PrefetchRequest): PrefetchEntry | null {
    const question = (request.focusQuestion ?? "").trim();
    if (question.length < PREFETCH_MIN_FOCUS_CHARS || !detectQuestionShape(question).isQuestion) return null;
    dropOld();
    const scope = screenshotPrefetchScope(request.screenshots);
    const key = prefetchKey(question, scope);
    const existing = held.get(key);
    if (existing) return existing.entry;
    const normalized = normalizePrefetchQuestion(question);
    // A stream made for the start of this sentence answers another question (an answer never
    // takes one over for a question that goes on from it): the grown sentence replaces it.
    for (const h of [...held.values()]) {
      const other = h.normalized;
      if (h.entry.status === "streaming" && h.entry.scope === scope && other.length < normalized.length && normalized.includes(other)) {
        remove(h);
      }
    }
    const young = lookup(question, {
      scope,
      statuses: ["streaming"],
      minSimilarity: PREFETCH_REUSE_SIMILARITY,
      maxAgeMs: PREFETCH_REUSE_AGE_MS,
    });
    if (young) return young.entry;
    for (const h of [...held.values()]) {
      if (h.entry.status !== "streaming") continue;
      const other = h.normalized;
      // The recogniser took back the last words of a sentence being prepared: keep its stream
      // (only for the same screenshots, or the new ones would never be prefetched).
      if (other.startsWith(normalized) && other.length - normalized.length < PREFETCH_PREFIX_CHARS && h.entry.scope === scope) {
        return h.entry;
      }
      const similarity = similarityOfNormalized(normalized, other, PREFETCH_REPLACE_SIMILARITY);
      if (similarity >= PREFETCH_REPLACE_SIMILARITY && similarity < PREFETCH_REUSE_SIMILARITY) {
        // The question has changed.
        remove(h);
      }
    }
    const streaming = () => [...held.values()].filter((h) => h.entry.status === "streaming");
    for (let running = streaming(); running.length >= PREFETCH_MAX_STREAMS; running = streaming()) {
      remove(running.reduce((a, b) => (b.entry.startedAt < a.entry.startedAt ? b : a)));
    }
    const controller = new AbortController();
    const entry: PrefetchEntry = {
      key,
      question,
      scope,
      text: "",
      status: "streaming",
      startedAt: deps.now(),
      cancel() {
        finish(entry, "aborted");
        controller.abort();
      },
    };
    held.set(key, { entry, normalized });
    const body = { ...request, focusQuestion: question };
    if (scope === "") delete body.screenshots;
    else body.screenshots = capLiveScreenshots(request.screenshots);
    void run(entry, body, controller);
    return entry;
  }

  return {
    startPrefetch: start,
    lookupPrefetch: (question, options) => lookup(question, options)?.entry ?? null,
    clearPrefetch(keyOrQuestion) {
      const h = held.get(keyOrQuestion) ?? held.get(prefetchKey(keyOrQuestion, ""));
      if (h) remove(h);
    },
    clearAllPrefetches() {
      const all = [...held.values()];
      held.clear();
      for (const h of all) if (h.entry.status === "streaming") h.entry.cancel();
    },
    has: (entry) => held.get(entry.key)?.entry === entry,
    entries: () => [...held.values()].map((h) => h.entry),
  };
}
