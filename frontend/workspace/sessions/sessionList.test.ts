import { describe, expect, it } from "vitest";
import type { HistoryItem } from "../records";
import { computeInsights, barPercent, formatPerSession } from "./insights";
import { orderedPairs, pageOf, rangeText, searchSessions, sortSessions } from "./sessionList";

const sessions = (n: number): HistoryItem[] =>
  Array.from({ length: n }, (_, i) => ({ id: `s${i}`, company: `Company ${i}`, createdAt: new Date(2025, 0, 1 + i).toISOString() }));

describe("pages", () => {
  it.each([
    [25, 1, 3, "1–12 of 25 sessions", 12],
    [25, 3, 3, "25–25 of 25 sessions", 1],
    [25, 9, 3, "25–25 of 25 sessions", 1],
    [12, 1, 1, "1–12 of 12 sessions", 12],
    [13, 2, 2, "13–13 of 13 sessions", 1],
    [0, 1, 1, "0–0 of 0 sessions", 0],
  ])("%d sessions, page %d: %d pages, %s", (n, page, pages, range, rows) => {
    const p = pageOf(sessions(n), page);
    expect(p.pageCount).toBe(pages);
    expect(rangeText(p)).toBe(range);
    expect(p.items).toHaveLength(rows);
  });
});

describe("search and sort", () => {
  const items: HistoryItem[] = [
    { id: "a", company: "Acme", createdAt: "2025-01-02T00:00:00Z", duration: 60, aiResponsesCount: 5 },
    {
      id: "b",
      company: "Globex",
      createdAt: "2025-01-03T00:00:00Z",
      duration: 600,
      aiResponsesCount: 1,
      customInstructions: "STAR format",
    },
    { id: "c", createdAt: "2025-01-01T00:00:00Z" },
  ];

  it.each([
    ["acme", ["a"]],
    ["star", ["b"]],
    ["  GLOBEX ", ["b"]],
    ["", ["a", "b", "c"]],
    ["<script>", []],
  ])("search %j", (q, ids) => {
    expect(searchSessions(items, q).map((h) => h.id)).toEqual(ids);
  });

  it.each([
    ["recent", ["b", "a", "c"]],
    ["duration", ["b", "a", "c"]],
    ["answers", ["a", "b", "c"]],
  ] as const)("sort %s", (sort, ids) => {
    expect(sortSessions(items, sort).map((h) => h.id)).toEqual(ids);
  });
});

describe("orderedPairs", () => {
  it("orders by sort order, missing as 0, ties by time", () => {
    const pairs = [
      { question: "two", answer: "", sortOrder: 2 },
      { question: "zero-late", answer: "", sortOrder: 0, createdAt: "2025-01-01T00:00:05Z" },
      { question: "one", answer: "", sortOrder: 1 },
      { question: "zero-early", answer: "", createdAt: "2025-01-01T00:00:01Z" },
    ];
    expect(orderedPairs(pairs).map((p) => p.question)).toEqual(["zero-early", "zero-late", "one", "two"]);
  });
});

describe("insights", () => {
  const now = new Date(2025, 2, 20, 15, 0);
  const at = (daysAgo: number, extra: Partial<HistoryItem> = {}): HistoryItem => ({
    id: `d${daysAgo}-${Math.random()}`,
    createdAt: new Date(2025, 2, 20 - daysAgo, 10, 0).toISOString(),
    ...extra,
  });

  it.each([
    [[0, 3, 7], 3, 21],
    [[0, 3, 7, 13], 4, 29],
    [[0, 0, 0], 1, 7],
    [[14, 15], 0, 0],
  ])("sessions %j days ago: %d active days, %d%%", (ago, active, consistency) => {
    const r = computeInsights(
      ago.map((d) => at(d)),
      now,
    );
    expect(r.activeDays).toBe(active);
    expect(r.consistency).toBe(consistency);
    expect(r.count).toBe(ago.length);
  });

  it("a session 15 days ago counts in the totals but in no bucket", () => {
    const r = computeInsights([at(15, { duration: 120, aiResponsesCount: 4 }), at(0, { duration: 60, aiResponsesCount: 1 })], now);
    expect(r.totalSeconds).toBe(180);
    expect(r.totalAnswers).toBe(5);
    expect(r.days.reduce((s, b) => s + b.count, 0)).toBe(1);
    expect(r.days[13]).toMatchObject({ count: 1, minutes: 1 });
    expect(r.answersPerSession).toBe(3);
    expect(r.averageSeconds).toBe(90);
  });

  it.each([
    [2, 14, "0.1"],
    [1, 30, "< 0.1"],
    [7, 10, "0.7"],
    [19, 20, "1"],
    [5, 2, "3"],
    [0, 14, "0"],
    [0, 0, "0"],
  ])("%d answers over %d sessions read %s per session", (answers, sessions, text) => {
    expect(formatPerSession(answers, sessions)).toBe(text);
  });

  it("labels fourteen days oldest first, ending today", () => {
    const r = computeInsights([], now, "en-US");
    expect(r.days).toHaveLength(14);
    expect(r.days[13].label).toBe("Thu 20");
    expect(r.days[0].label).toBe("Fri 7");
    expect(r.answersPerSession).toBe(0);
  });

  it.each([
    [0, 5, null],
    [1, 100, 12],
    [5, 10, 50],
    [3, 0, 100],
  ])("bar of %d against %d", (count, max, pct) => {
    expect(barPercent(count, max)).toBe(pct);
  });
});
