import { beforeAll, describe, expect, it } from "vitest";
import { formatDate, formatDateTime, formatMinutes, formatRelative, formatSeconds, greeting } from "./formats";

beforeAll(() => {
  process.env.TZ = "UTC";
});

const NOW = new Date("2026-06-15T12:00:00Z");
const ago = (ms: number) => new Date(NOW.getTime() - ms);
const MIN = 60_000;
const HOUR = 60 * MIN;

describe("formatRelative", () => {
  it.each<[string, unknown, string]>([
    ["absent", undefined, "—"],
    ["invalid", "not a date", "—"],
    ["20 s ago", ago(20_000), "Just now"],
    ["5 min ago", ago(5 * MIN), "5m ago"],
    ["59.4 min ago", ago(59.4 * MIN), "59m ago"],
    ["59.6 min ago (rounds to an hour)", ago(59.6 * MIN), "1h ago"],
    ["3 h ago", ago(3 * HOUR), "3h ago"],
    ["26 h ago", ago(26 * HOUR), "Yesterday"],
    ["3 days ago", ago(72 * HOUR), "3d ago"],
    ["10 days ago, this year", ago(240 * HOUR), "Jun 5"],
    ["last year", new Date("2025-12-01T12:00:00Z"), "Dec 1, 2025"],
  ])("%s", (_name, value, expected) => {
    expect(formatRelative(value as string, NOW, "en-US")).toBe(expected);
  });
});

describe("durations", () => {
  it.each<[number | null | undefined, string]>([
    [undefined, "—"],
    [null, "—"],
    [0, "0m"],
    [-4, "0m"],
    [42, "42s"],
    [60, "1m"],
    [65, "1m 05s"],
    [119.6, "2m"],
    [3600, "1h"],
    [3725, "1h 2m"],
  ])("formatSeconds(%s) = %s", (value, expected) => {
    expect(formatSeconds(value)).toBe(expected);
  });

  it.each<[number, string]>([
    [0, "0m"],
    [-3, "0m"],
    [45.9, "45m"],
    [60, "1h"],
    [125, "2h 5m"],
  ])("formatMinutes(%s) = %s", (value, expected) => {
    expect(formatMinutes(value)).toBe(expected);
  });
});

describe("dates and greeting", () => {
  it("formats dates in the given locale, and absent or invalid as a dash", () => {
    expect(formatDateTime("2026-03-04T09:05:00Z", "en-US")).toBe("Mar 4, 9:05 AM");
    expect(formatDate("2026-03-04T09:05:00Z", "en-US")).toBe("Mar 4, 2026");
    expect([formatDate(null), formatDate("garbage"), formatDateTime(undefined), formatDateTime("")]).toEqual(["—", "—", "—", "—"]);
  });

  it.each<[string, string]>([
    ["2026-06-15T04:59:00Z", "Working late"],
    ["2026-06-15T05:00:00Z", "Good morning"],
    ["2026-06-15T11:59:00Z", "Good morning"],
    ["2026-06-15T12:00:00Z", "Good afternoon"],
    ["2026-06-15T17:00:00Z", "Good evening"],
  ])("greeting at %s", (at, expected) => {
    expect(greeting(at)).toBe(expected);
  });
});
