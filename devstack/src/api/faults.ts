/**
 * Fault switches for tests, set through POST /__devstack/faults (test mode only).
 * Speech faults apply to the next speech socket opened (or to all open ones for `closeSpeech`).
 */
export interface FaultState {
  /** Close speech sockets after this many ms of audio (server-side close). */
  speechCloseAfterMs?: number;
  /** Close code used when closing a speech socket. */
  speechCloseCode?: number;
  /** Stop answering on speech sockets (no Results, socket left open). */
  speechStall?: boolean;
  /** Send one malformed JSON text message before the first Results. */
  speechMalformed?: boolean;
  /** Answer /api/ai/answer (and prefetch) with 500 unless the fallback model is asked for. */
  failFirstAnswerModel?: boolean;
  /** Answer /api/ai/answer (and prefetch) with 500 whatever the model. */
  failAllAnswerModels?: boolean;
  /** Break the answer stream after about half of the text. */
  breakAnswerStream?: boolean;
  /** Delay every HTTP response by this many ms. */
  delayMs?: number;
  /** Pause between answer stream chunks (default 12 ms). */
  answerChunkDelayMs?: number;
  /**
   * What happens to the installers: "tampered" (a byte changed after signing), "truncated"
   * (the connection drops half way through the announced length), "other-key" (the manifest
   * carries signatures made with another key).
   */
  updateFault?: "tampered" | "truncated" | "other-key";
}

const UPDATE_FAULTS = new Set(["tampered", "truncated", "other-key"]);

export class Faults {
  state: FaultState = {};
  set(patch: FaultState) {
    const clean: FaultState = {};
    const num = (v: unknown, max: number) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? Math.min(v, max) : undefined);
    clean.speechCloseAfterMs = num(patch.speechCloseAfterMs, 600_000);
    clean.speechCloseCode = num(patch.speechCloseCode, 4999);
    clean.speechStall = patch.speechStall === true || undefined;
    clean.speechMalformed = patch.speechMalformed === true || undefined;
    clean.failFirstAnswerModel = patch.failFirstAnswerModel === true || undefined;
    clean.failAllAnswerModels = patch.failAllAnswerModels === true || undefined;
    clean.breakAnswerStream = patch.breakAnswerStream === true || undefined;
    clean.delayMs = num(patch.delayMs, 30_000);
    clean.answerChunkDelayMs = num(patch.answerChunkDelayMs, 5_000);
    clean.updateFault = UPDATE_FAULTS.has(patch.updateFault as string) ? patch.updateFault : undefined;
    this.state = Object.fromEntries(Object.entries({ ...this.state, ...clean }).filter(([, v]) => v !== undefined));
  }
  reset() {
    this.state = {};
  }
}
