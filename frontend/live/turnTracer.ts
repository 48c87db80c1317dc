// Events of the last answer turns, from which the time to the first answer text and the
// total answer time are read in the console (`__turnTracer.summarizeLast()`).

export interface TurnEvent {
  event: string;
  ts: number;
  extra?: unknown;
  turnId: string;
}

export interface Turn {
  id: string;
  startedAt: number;
  events: TurnEvent[];
}

export const MAX_TURNS = 20;

function firstTs(events: TurnEvent[], ...names: string[]): number | undefined {
  for (const name of names) {
    const hit = events.find((e) => e.event === name);
    if (hit) return hit.ts;
  }
  return undefined;
}

export function summarizeTurn(turn: Turn): { ttfMs: number; totalMs: number } {
  const requested = firstTs(turn.events, "ai-answer-requested");
  const firstToken = firstTs(turn.events, "ai-answer-first-token", "ai-draft-first-token", "ai-quality-first-token");
  const done = firstTs(turn.events, "ai-answer-done", "ai-quality-done", "ai-draft-done");
  return {
    ttfMs: requested !== undefined && firstToken !== undefined ? firstToken - requested : 0,
    totalMs: requested !== undefined && done !== undefined ? done - requested : 0,
  };
}

export class TurnTracer {
  enabled = true;
  private turns: Turn[] = [];
  private current: Turn | null = null;

  constructor(private readonly now: () => number = Date.now) {}

  startTurn(id?: string): string {
    if (!this.enabled) return "";
    const startedAt = this.now();
    const turn: Turn = { id: id || `t${startedAt.toString(36)}${Math.random().toString(36).slice(2, 5)}`, startedAt, events: [] };
    this.turns.push(turn);
    if (this.turns.length > MAX_TURNS) this.turns.splice(0, this.turns.length - MAX_TURNS);
    this.current = turn;
    return turn.id;
  }

  record(event: string, extra?: unknown): void {
    if (!this.enabled) return;
    if (!this.current) this.startTurn();
    const turn = this.current!;
    turn.events.push({ event, ts: this.now(), ...(extra === undefined ? {} : { extra }), turnId: turn.id });
  }

  getTurns(n = 5): Turn[] {
    return n > 0 ? this.turns.slice(-n) : [];
  }

  logLast(): void {
    const last = this.turns[this.turns.length - 1];
    if (!last) return;
    console.table(last.events.map((e) => ({ event: e.event, ms: e.ts - last.startedAt, extra: e.extra })));
  }

  summarizeLast(): { ttfMs: number; totalMs: number } | null {
    const last = this.turns[this.turns.length - 1];
    return last ? summarizeTurn(last) : null;
  }
}

export const turnTracer = new TurnTracer();

declare global {
  interface Window {
    __turnTracer?: TurnTracer;
  }
}

if (typeof window !== "undefined") window.__turnTracer = turnTracer;
