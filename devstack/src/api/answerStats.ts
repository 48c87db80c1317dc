/** What the answer endpoints have seen, for tests: requests per endpoint and streams still being written. */
export interface AnswerCounts {
  requests: { answer: number; prefetch: number; warmup: number };
  openStreams: number;
}

export class AnswerStats {
  private requests = { answer: 0, prefetch: 0, warmup: 0 };
  private open = 0;
  count(endpoint: keyof AnswerCounts["requests"]) {
    this.requests[endpoint]++;
  }
  opened() {
    this.open++;
  }
  closed() {
    this.open--;
  }
  snapshot(): AnswerCounts {
    return { requests: { ...this.requests }, openStreams: this.open };
  }
  /** Request counts start again; streams still open stay counted. */
  reset() {
    this.requests = { answer: 0, prefetch: 0, warmup: 0 };
  }
}

const byApp = new WeakMap<object, AnswerStats>();

/** The counts of one running devstack. */
export function answerStats(app: object): AnswerStats {
  let stats = byApp.get(app);
  if (!stats) {
    stats = new AnswerStats();
    byApp.set(app, stats);
  }
  return stats;
}
