import { describe, expect, it } from "vitest";
import { clickLabel, engagementSummary, newScrollMarks, onVisibility, startEngagement } from "./usage";

const el = (attrs: Record<string, string>, text = "") => ({
  tagName: "BUTTON",
  getAttribute: (n: string) => attrs[n] ?? null,
  textContent: text,
});

describe("clickLabel", () => {
  it.each([
    [el({ "data-analytics-label": "go-live", "aria-label": "Go" }, "Go live"), "go-live"],
    [el({ "aria-label": "Close" }, "x"), "Close"],
    [el({}, "  Save \n profile  "), "Save profile"],
    [el({}, "a".repeat(100)), "a".repeat(80)],
    [el({}, "   "), "unlabeled_click"],
  ])("%#", (target, label) => {
    expect(clickLabel(target)).toBe(label);
  });
});

describe("scroll marks", () => {
  it.each([
    [0, 500, 2000, [], [25]],
    [1000, 500, 2000, [25], [50, 75]],
    [1500, 500, 2000, [25, 50, 75], [90]],
    [0, 800, 600, [], [25, 50, 75, 90]],
    [1500, 500, 2000, [25, 50, 75, 90], []],
  ])("top %d, viewport %d, height %d", (top, view, height, done, marks) => {
    expect(newScrollMarks(top, view, height, new Set(done))).toEqual(marks);
  });
});

describe("engagement", () => {
  it("counts only the time the page was visible", () => {
    let c = startEngagement(0, true);
    c = onVisibility(c, false, 10_000);
    c = onVisibility(c, true, 40_000);
    expect(engagementSummary(c, 45_400)).toEqual({ elapsed_seconds: 45, active_seconds: 15 });
  });
});
