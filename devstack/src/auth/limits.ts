/**
 * A token bucket per key, like the auth service's rate limits (30 per 5 minutes, bursts of 30).
 * An empty bucket refuses until it refills.
 */
export class RateLimit {
  private readonly buckets = new Map<string, { tokens: number; at: number }>();

  constructor(
    private readonly capacity = 30,
    private readonly refillMs = 5 * 60_000,
  ) {}

  private tokens(key: string, now: number): number {
    const b = this.buckets.get(key);
    if (!b) return this.capacity;
    const tokens = Math.min(this.capacity, b.tokens + ((now - b.at) * this.capacity) / this.refillMs);
    if (tokens >= this.capacity) this.buckets.delete(key);
    return tokens;
  }

  /** Whether `key` may go ahead now. */
  allows(key: string): boolean {
    return this.tokens(key, Date.now()) >= 1;
  }

  /** One attempt of `key` takes one token. */
  take(key: string) {
    const now = Date.now();
    this.buckets.set(key, { tokens: Math.max(0, this.tokens(key, now) - 1), at: now });
  }

  reset() {
    this.buckets.clear();
  }
}

/**
 * Failed password sign-ins are counted per e-mail and client address: an empty bucket refuses every
 * password sign-in of that e-mail from that address, right or wrong, until it refills, so guessing
 * cannot go on and no answer tells a right password from a wrong one meanwhile; and a page that
 * guesses at one account cannot lock every other account out of its sign-in.
 */
export const passwordKey = (email: string, client: string) => `${email}\n${client}`;
