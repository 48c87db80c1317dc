import { describe, expect, it, vi } from "vitest";
import { createLiveOverlayCommandBus, parseLiveOverlayCommand, type LiveOverlayCommand } from "./commands";

describe("the command bus", () => {
  const answer: LiveOverlayCommand = { action: "answer" };

  // [what, dispatches as [command, ms since start], expected delivered flags]
  const cases: Array<[string, Array<[LiveOverlayCommand, number]>, boolean[]]> = [
    [
      "a repeat within 140 ms runs once",
      [
        [answer, 0],
        [answer, 100],
      ],
      [true, false],
    ],
    [
      "a repeat 150 ms later runs twice",
      [
        [answer, 0],
        [answer, 150],
      ],
      [true, true],
    ],
    [
      "exactly 140 ms apart is no longer a repeat",
      [
        [answer, 0],
        [answer, 140],
      ],
      [true, true],
    ],
    [
      "another command in between is not a repeat",
      [
        [answer, 0],
        [{ action: "pin" }, 20],
        [answer, 40],
      ],
      [true, true, true],
    ],
    [
      "the member is part of the signature",
      [
        [{ action: "scroll-answer", direction: "up" }, 0],
        [{ action: "scroll-answer", direction: "down" }, 10],
      ],
      [true, true],
    ],
    // A dropped repeat does not extend the window: it is measured from the last delivery.
    [
      "20 presses a second deliver one in three",
      Array.from({ length: 10 }, (_, i) => [answer, i * 50] as [LiveOverlayCommand, number]),
      [true, false, false, true, false, false, true, false, false, true],
    ],
  ];

  it.each(cases)("%s", (_what, dispatches, expected) => {
    let now = 1000;
    const bus = createLiveOverlayCommandBus(() => now);
    const seen = vi.fn();
    bus.subscribe(seen);
    const delivered = dispatches.map(([command, at]) => {
      now = 1000 + at;
      return bus.dispatch(command, "window-keyboard");
    });
    expect(delivered).toEqual(expected);
    expect(seen).toHaveBeenCalledTimes(expected.filter(Boolean).length);
  });

  it("ignores the source: a global shortcut and the page's own key within 140 ms run once", () => {
    let now = 0;
    const bus = createLiveOverlayCommandBus(() => now);
    const seen = vi.fn();
    bus.subscribe(seen);
    expect(bus.dispatch(answer, "global-shortcut")).toBe(true);
    now = 30;
    expect(bus.dispatch(answer, "window-keyboard")).toBe(false);
    expect(seen).toHaveBeenCalledExactlyOnceWith(answer, "global-shortcut");
  });

  it("calls subscribers in order, survives a failing one, and forgets removed ones", () => {
    const bus = createLiveOverlayCommandBus(() => 0);
    const order: string[] = [];
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bus.subscribe(() => order.push("a"));
    bus.subscribe(() => {
      throw new Error("broken");
    });
    const off = bus.subscribe(() => order.push("c"));
    bus.dispatch(answer, "cross-window");
    off();
    bus.resetDedupe();
    bus.dispatch(answer, "cross-window");
    expect(order).toEqual(["a", "c", "a"]);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });

  it("after a reset the same command runs again at once", () => {
    const bus = createLiveOverlayCommandBus(() => 5);
    expect(bus.dispatch(answer, "window-keyboard")).toBe(true);
    bus.resetDedupe();
    expect(bus.dispatch(answer, "window-keyboard")).toBe(true);
  });
});

describe("commands from another window", () => {
  it.each([
    [{ action: "answer" }, { action: "answer" }],
    [{ action: "answer", extra: "<script>" }, { action: "answer" }],
    [
      { action: "category-answer", category: "behavioral" },
      { action: "category-answer", category: "behavioral" },
    ],
    [
      { action: "set-mode", mode: "stealth" },
      { action: "set-mode", mode: "stealth" },
    ],
    [
      { action: "adjust-opacity", delta: -10 },
      { action: "adjust-opacity", delta: -10 },
    ],
    [
      { action: "set-pause", value: true },
      { action: "set-pause", value: true },
    ],
    [{ action: "category-answer", category: "trivia" }, null],
    [{ action: "adjust-opacity", delta: "10" }, null],
    [{ action: "adjust-opacity", delta: Number.NaN }, null],
    [{ action: "set-theme", theme: "neon" }, null],
    [{ action: "format-disk" }, null],
    [{ action: "toString" }, null],
    ["answer", null],
    [null, null],
  ])("%j reads as %j", (payload, expected) => {
    expect(parseLiveOverlayCommand(payload)).toEqual(expected);
  });
});
