import { describe, expect, it } from "vitest";
import { TurnTracer, turnTracer } from "./turnTracer";

function tracerAt(times: number[]) {
  let i = 0;
  return new TurnTracer(() => times[Math.min(i++, times.length - 1)]);
}

describe("turn tracer", () => {
  it.each<[string, Array<[string, number]>, { ttfMs: number; totalMs: number }]>([
    [
      "the answer events",
      [
        ["ai-answer-requested", 100],
        ["ai-answer-first-token", 350],
        ["ai-answer-done", 900],
      ],
      { ttfMs: 250, totalMs: 800 },
    ],
    [
      "draft and quality events as fallbacks",
      [
        ["ai-answer-requested", 100],
        ["ai-quality-first-token", 500],
        ["ai-draft-first-token", 300],
        ["ai-draft-done", 700],
        ["ai-quality-done", 1000],
      ],
      { ttfMs: 200, totalMs: 900 },
    ],
    [
      "the first of repeated events",
      [
        ["ai-answer-requested", 100],
        ["ai-answer-requested", 200],
        ["ai-answer-first-token", 300],
      ],
      { ttfMs: 200, totalMs: 0 },
    ],
    [
      "no request",
      [
        ["ai-answer-first-token", 300],
        ["ai-answer-done", 400],
      ],
      { ttfMs: 0, totalMs: 0 },
    ],
  ])("summarises %s", (_name, events, expected) => {
    const tracer = tracerAt([0, ...events.map(([, ts]) => ts)]);
    tracer.startTurn("t1");
    for (const [name] of events) tracer.record(name);
    expect(tracer.summarizeLast()).toEqual(expected);
  });

  it("keeps the last 20 turns and opens a turn for an event recorded without one", () => {
    const tracer = new TurnTracer();
    expect(tracer.summarizeLast()).toBeNull();
    tracer.record("interviewer-final", { chars: 4 });
    expect(tracer.getTurns(1)[0].events[0]).toMatchObject({ event: "interviewer-final", extra: { chars: 4 } });
    for (let i = 0; i < 25; i++) tracer.startTurn(`turn${i}`);
    expect(tracer.getTurns(100)).toHaveLength(20);
    expect(tracer.getTurns(100)[0].id).toBe("turn5");
    expect(tracer.getTurns().map((t) => t.id)).toEqual(["turn20", "turn21", "turn22", "turn23", "turn24"]);
  });

  it("is one shared instance, reachable as __turnTracer in a page", () => {
    expect(turnTracer.enabled).toBe(true);
    expect(turnTracer.startTurn()).toMatch(/^t[0-9a-z]+$/);
  });
});
