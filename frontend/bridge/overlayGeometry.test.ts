import { describe, expect, it } from "vitest";
import type { MonitorInfo } from "./host";
import {
  creationPosition,
  nudgeTarget,
  restoreTarget,
  snapPosition,
  snapshotBounds,
  workAreaFromMonitor,
  type WorkArea,
} from "./overlayGeometry";

function monitor(scaleFactor: number, workArea: MonitorInfo["workArea"]): MonitorInfo {
  return { name: "m", scaleFactor, position: { x: 0, y: 0 }, size: { width: workArea.width, height: workArea.height + 40 }, workArea };
}

const FULL_HD: WorkArea = { scale: 1, x: 0, y: 0, width: 1920, height: 1040 };

describe("workAreaFromMonitor", () => {
  it.each([
    ["scale 1", monitor(1, { x: 0, y: 0, width: 1920, height: 1040 }), { scale: 1, x: 0, y: 0, width: 1920, height: 1040 }],
    [
      "scale 2, second monitor",
      monitor(2, { x: 3840, y: 0, width: 3840, height: 2080 }),
      { scale: 2, x: 1920, y: 0, width: 1920, height: 1040 },
    ],
    ["fractional scale", monitor(1.5, { x: 0, y: 30, width: 2880, height: 1590 }), { scale: 1.5, x: 0, y: 20, width: 1920, height: 1060 }],
    ["no monitor", null, { scale: 1, x: 0, y: 0, width: 1440, height: 900 }],
    ["scale 0 is taken as 1", monitor(0, { x: 0, y: 0, width: 1920, height: 1040 }), { scale: 1, x: 0, y: 0, width: 1920, height: 1040 }],
    ["empty work area", monitor(2, { x: 0, y: 0, width: 0, height: 0 }), { scale: 2, x: 0, y: 0, width: 1440, height: 900 }],
    ["work area missing", { scaleFactor: 1 } as MonitorInfo, { scale: 1, x: 0, y: 0, width: 1440, height: 900 }],
  ])("%s", (_name, info, expected) => {
    expect(workAreaFromMonitor(info)).toEqual(expected);
  });
});

describe("creationPosition", () => {
  it.each([
    ["centred on a large area", FULL_HD, { x: 440, y: 240 }],
    ["offset work area", { scale: 2, x: 1920, y: 24, width: 1920, height: 1040 }, { x: 2360, y: 264 }],
    ["area smaller than the overlay keeps 16 from the corner", { scale: 1, x: 10, y: 20, width: 800, height: 500 }, { x: 26, y: 36 }],
    ["fallback area", { scale: 1, x: 0, y: 0, width: 1440, height: 900 }, { x: 200, y: 170 }],
  ])("%s", (_name, area, expected) => {
    expect(creationPosition(area)).toEqual(expected);
  });
});

describe("snapPosition of a 1040 x 560 overlay at (100, 50)", () => {
  const size = { width: 1040, height: 560 };
  const at = { x: 100, y: 50 };

  it.each([
    ["left", { x: 12, y: 50 }],
    ["right", { x: 868, y: 50 }],
    ["top", { x: 100, y: 12 }],
    ["bottom", { x: 100, y: 468 }],
    ["centre", { x: 440, y: 240 }],
    ["", { x: 440, y: 240 }],
    [undefined, { x: 440, y: 240 }],
  ])("%s", (edge, expected) => {
    expect(snapPosition(FULL_HD, size, at, edge)).toEqual(expected);
  });

  it("works in logical pixels on a scaled monitor and answers logical pixels", () => {
    const area = { scale: 2, x: 1920, y: 0, width: 1920, height: 1040 };
    expect(snapPosition(area, { width: 2080, height: 1120 }, { x: 4000, y: 100 }, "right")).toEqual({ x: 2788, y: 50 });
  });

  it("starts from the centre when the position is unknown", () => {
    expect(snapPosition(FULL_HD, size, null, "left")).toEqual({ x: 12, y: 240 });
    expect(snapPosition(FULL_HD, { width: 381, height: 65 }, null, "bottom")).toEqual({ x: 770, y: 963 });
  });
});

describe("snapshot and restore", () => {
  it("round-trips the overlay's bounds through logical pixels", () => {
    const saved = snapshotBounds(2, { width: 2080, height: 1120 }, { x: 300, y: 161 });
    expect(saved).toEqual({ width: 1040, height: 560, x: 150, y: 80.5 });
    expect(restoreTarget(saved)).toEqual({ size: { width: 1040, height: 560 }, position: { x: 150, y: 80.5 } });
  });

  it.each([
    ["size missing", null, { x: 0, y: 0 }],
    ["position missing", { width: 10, height: 10 }, null],
    ["non-numeric reading", { width: Number.NaN, height: 10 }, { x: 0, y: 0 }],
  ])("saves nothing when the %s", (_name, size, position) => {
    expect(snapshotBounds(1, size, position)).toBeNull();
  });

  it("without a snapshot restores the full size and keeps the position", () => {
    expect(restoreTarget(null)).toEqual({ size: { width: 1040, height: 560 }, position: null });
  });
});

describe("nudgeTarget", () => {
  it.each([
    [10, -5, { x: 110, y: 45 }],
    [0.4, 0.6, { x: 100, y: 51 }],
    [0, 0, null],
    [Number.NaN, 5, null],
    [5, Number.POSITIVE_INFINITY, null],
    ["5" as unknown as number, 5, null],
  ])("by (%s, %s)", (dx, dy, expected) => {
    expect(nudgeTarget({ x: 100, y: 50 }, dx, dy)).toEqual(expected);
  });
});
