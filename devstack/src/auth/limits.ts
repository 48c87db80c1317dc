/**
 * Failed password sign-ins per client address, as a token bucket like the auth service's sign-in
 * limit (30 per 5 minutes, bursts of 30). An empty bucket refuses every password sign-in from that
 * address, right or wrong, until it refills: guessing cannot go on, and no answer tells a right
 * password from a wrong one meanwhile.
 */
export class SignInLimit {
  private readonly buckets = new Map<string, { tokens: number; at: number }>();

  constructor(
    private readonly capacity = 30,
    private readonly refillMs = 5 * 60_000,
  ) {}

  private tokens(client: string, now: number): number {
    const b = this.buckets.get(client);
    if (!b) return this.capacity;
    const tokens = Math.min(this.capacity, b.tokens + ((now - b.at) * this.capacity) / this.refillMs);
    if (tokens >= this.capacity) this.buckets.delete(client);
    return tokens;
  }

  /** Whether the client may try a password now. */
  allows(client: string): boolean {
    return this.tokens(client, Date.now()) >= 1;
  }

  /** A failed attempt takes one token. */
  failed(client: string) {
    const now = Date.now();
    this.buckets.set(client, { tokens: Math.max(0, this.tokens(client, now) - 1), at: now });
  }

  reset() {
    this.buckets.clear();
  }
}
