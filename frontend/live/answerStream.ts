// Reading a streamed answer and putting it on screen: the body is UTF-8 text in pieces of
// any size (a character may be split between pieces), and the screen is written at most
// once per 32 ms however small the pieces are.

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const browserTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export const DISPLAY_INTERVAL_MS = 32;

/**
 * Longest silence of a stream, before its headers or since its last bytes, after which it
 * is given up: a slow model may think for a while between pieces, but a request that hangs
 * must not leave the screen waiting for ever.
 */
export const STREAM_IDLE_LIMIT_MS = 60_000;
/** A silence this long is told to the user ("still working") while the stream is waited for. */
export const STREAM_QUIET_MS = 10_000;

/** Hands on each non-empty decoded piece; bytes of a split character wait for the next chunk. */
export async function readTextStream(
  body: ReadableStream<Uint8Array>,
  onPiece: (piece: string) => void,
  onChunk?: () => void,
): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder("utf-8");
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    onChunk?.();
    const piece = decoder.decode(value, { stream: true });
    if (piece) onPiece(piece);
  }
  const rest = decoder.decode();
  if (rest) onPiece(rest);
}

export interface StallWatch {
  /** Progress was made: the silence starts again. */
  progress(): void;
  stop(): void;
  readonly stalled: boolean;
}

/**
 * Aborts the request when no progress is reported for `idleMs`; tells `quiet` when none
 * came for `quiet.ms` (true) and when progress comes again after that (false).
 */
export function watchStall(
  controller: AbortController,
  idleMs: number,
  timers: Timers,
  quiet?: { ms: number; changed(quiet: boolean): void },
): StallWatch {
  let handle: unknown = null;
  let quietHandle: unknown = null;
  let isQuiet = false;
  let stalled = false;
  const stop = () => {
    if (handle !== null) timers.clearTimeout(handle);
    if (quietHandle !== null) timers.clearTimeout(quietHandle);
    handle = quietHandle = null;
    if (isQuiet) {
      isQuiet = false;
      quiet?.changed(false);
    }
  };
  const progress = () => {
    stop();
    handle = timers.setTimeout(() => {
      handle = null;
      stalled = true;
      controller.abort();
    }, idleMs);
    if (quiet)
      quietHandle = timers.setTimeout(() => {
        quietHandle = null;
        isQuiet = true;
        quiet.changed(true);
      }, quiet.ms);
  };
  progress();
  return {
    progress,
    stop,
    get stalled() {
      return stalled;
    },
  };
}

export interface AnswerDisplay {
  /** The text as far as it should be on screen. */
  readonly shown: string;
  /** Sets the text; the screen gets it within 32 ms, together with any later change. */
  set(text: string): void;
  /** Sets the text and writes it at once. */
  now(text: string): void;
  /** Drops a pending write. */
  cancel(): void;
}

/** One timer at most: scheduling starts it only when none is pending. */
export function createAnswerDisplay(write: (text: string) => void, timers: Timers, intervalMs = DISPLAY_INTERVAL_MS): AnswerDisplay {
  let shown = "";
  let pending: unknown = null;
  const cancel = () => {
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
  };
  return {
    get shown() {
      return shown;
    },
    set(text) {
      shown = text;
      if (pending !== null) return;
      pending = timers.setTimeout(() => {
        pending = null;
        write(shown);
      }, intervalMs);
    },
    now(text) {
      shown = text;
      cancel();
      write(text);
    },
    cancel,
  };
}
