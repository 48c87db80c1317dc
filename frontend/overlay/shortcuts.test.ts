import { describe, expect, it, vi } from "vitest";
import type { GlobalShortcutHandler } from "../bridge/host";
import { parseAccelerator, sameAccelerator } from "./accelerators";
import {
  categoryFromOverlayKeydown,
  createLiveOverlayGlobalShortcuts,
  formatCategoryShortcut,
  formatCategoryShortcutGuide,
  formatShortcut,
  formatShortcutGuide,
  isLiveOverlayCmdAltChord,
  isMacPlatform,
  type LiveOverlayShortcutName,
} from "./shortcuts";

/** A host whose grabs other programs may hold; it keeps what this page registered. */
function fakeShortcutHost({ taken = [] as string[], mac = false, inHost = true } = {}) {
  const handlers = new Map<string, GlobalShortcutHandler>();
  const calls: string[] = [];
  const dispatched: unknown[] = [];
  const warn = vi.fn();
  const changed = vi.fn();
  const shortcuts = createLiveOverlayGlobalShortcuts({
    inHost: () => inHost,
    isMac: () => mac,
    async register(accelerator, handler) {
      calls.push(`+${accelerator}`);
      await Promise.resolve();
      if (taken.includes(accelerator) || handlers.has(accelerator)) throw new Error("already grabbed by another client");
      handlers.set(accelerator, handler);
    },
    async unregister(accelerator) {
      calls.push(`-${accelerator}`);
      if (!handlers.delete(accelerator)) throw new Error("not registered");
    },
    dispatch: (command, source) => dispatched.push([command, source]),
    warn,
    changed,
  });
  const press = (accelerator: string, state: "Pressed" | "Released" | "Refused" = "Pressed") =>
    handlers.get(accelerator)?.({ shortcut: accelerator, state });
  return {
    shortcuts,
    handlers,
    calls,
    dispatched,
    warn,
    changed,
    press,
    registrations: () => calls.filter((c) => c.startsWith("+")).length,
  };
}

const WINDOWS_ALL = [
  "CommandOrControl+Alt+KeyA",
  "CommandOrControl+Alt+KeyS",
  "CommandOrControl+Alt+KeyP",
  "CommandOrControl+Alt+Digit4",
  "CommandOrControl+Alt+Digit5",
  "Control+Alt+Shift+ArrowUp",
  "Control+Alt+Shift+ArrowDown",
  "Control+Alt+Shift+ArrowLeft",
  "Control+Alt+Shift+ArrowRight",
  "CommandOrControl+Alt+ArrowLeft",
  "CommandOrControl+Alt+ArrowRight",
  "CommandOrControl+Alt+ArrowUp",
  "CommandOrControl+Alt+ArrowDown",
  "CommandOrControl+Alt+Minus",
  "CommandOrControl+Alt+Equal",
];

describe("registering the global shortcuts", () => {
  it("registers the 15 first choices in order when nothing is taken", async () => {
    const h = fakeShortcutHost();
    const state = await h.shortcuts.start();
    expect(state).toEqual({
      active: true,
      registered: WINDOWS_ALL,
      failed: [],
      scrollAnswerUp: "Control+Alt+Shift+ArrowUp",
      scrollAnswerDown: "Control+Alt+Shift+ArrowDown",
      historyPrev: "Control+Alt+Shift+ArrowLeft",
      historyNext: "Control+Alt+Shift+ArrowRight",
      opacityDown: "CommandOrControl+Alt+Minus",
      opacityUp: "CommandOrControl+Alt+Equal",
    });
    expect(h.warn).not.toHaveBeenCalled();
  });

  // [taken by another program, expected chosen scroll-up, failed list, scroll-up label]
  const fallbacks: Array<[string, string[], string | undefined, string[], string]> = [
    ["the arrow taken: the letter is used", ["Control+Alt+Shift+ArrowUp"], "Control+Alt+Shift+KeyU", [], "Ctrl+Alt+Shift+U"],
    [
      "both taken: the first candidate stands for the row",
      ["Control+Alt+Shift+ArrowUp", "Control+Alt+Shift+KeyU"],
      undefined,
      ["Control+Alt+Shift+ArrowUp"],
      "Ctrl+Alt+Shift+↑",
    ],
    [
      "a fixed accelerator taken fails alone",
      ["CommandOrControl+Alt+KeyA"],
      "Control+Alt+Shift+ArrowUp",
      ["CommandOrControl+Alt+KeyA"],
      "Ctrl+Alt+Shift+↑",
    ],
  ];

  it.each(fallbacks)("%s", async (_what, taken, chosen, failed, label) => {
    const h = fakeShortcutHost({ taken });
    const state = await h.shortcuts.start();
    expect(state.scrollAnswerUp).toBe(chosen);
    expect(state.failed).toEqual(failed);
    expect(state.active).toBe(true);
    expect(state.registered).toHaveLength(failed.length === 0 ? 15 : 14);
    expect(formatShortcut("scrollAnswerUp", state, false)).toBe(label);
    for (const t of taken) expect(h.warn).toHaveBeenCalledWith(`Global shortcut unavailable (${t}):`, expect.any(Error));
  });

  it("falls back from the minus key to the keypad minus", async () => {
    const state = await fakeShortcutHost({ taken: ["CommandOrControl+Alt+Minus"] }).shortcuts.start();
    expect(state.opacityDown).toBe("CommandOrControl+Alt+NumpadSubtract");
  });

  it("uses the Mac rows on a Mac", async () => {
    const state = await fakeShortcutHost({
      mac: true,
      taken: ["Control+Alt+Command+ArrowLeft", "Control+Alt+Command+KeyH"],
    }).shortcuts.start();
    expect(state.historyPrev).toBe("Ctrl+Alt+Cmd+KeyH");
    expect(state.scrollAnswerUp).toBe("Control+Alt+Command+ArrowUp");
  });

  it("a press dispatches the row's command; a release does nothing", async () => {
    const h = fakeShortcutHost();
    await h.shortcuts.start();
    h.press("CommandOrControl+Alt+KeyA");
    h.press("CommandOrControl+Alt+KeyA", "Released");
    h.press("CommandOrControl+Alt+Digit5");
    h.press("CommandOrControl+Alt+Minus");
    expect(h.dispatched).toEqual([
      [{ action: "answer" }, "global-shortcut"],
      [{ action: "category-answer", category: "behavioral" }, "global-shortcut"],
      [{ action: "adjust-opacity", delta: -10 }, "global-shortcut"],
    ]);
  });

  it("a key the desktop refuses after taking it counts as failed, and the change is told", async () => {
    const h = fakeShortcutHost();
    await h.shortcuts.start();
    h.press("CommandOrControl+Alt+KeyP", "Refused");
    h.press("Control+Alt+Shift+ArrowUp", "Refused");
    const state = h.shortcuts.getRegistration();
    expect(state.registered).not.toContain("CommandOrControl+Alt+KeyP");
    expect(state.failed).toEqual(["CommandOrControl+Alt+KeyP", "Control+Alt+Shift+ArrowUp"]);
    expect(state.scrollAnswerUp).toBeUndefined();
    expect(state.registered).toHaveLength(13);
    expect(h.changed).toHaveBeenCalledTimes(2);
    expect(h.changed).toHaveBeenLastCalledWith(state);
    // A refused key does nothing when pressed, and a refusal told twice counts once.
    h.press("CommandOrControl+Alt+KeyP", "Refused");
    expect(h.changed).toHaveBeenCalledTimes(2);
    expect(h.dispatched).toEqual([]);

    // Every key refused: nothing is active any more.
    for (const accelerator of [...state.registered]) h.press(accelerator, "Refused");
    expect(h.shortcuts.getRegistration().active).toBe(false);
  });

  it("start twice registers once; rebind registers again; a start with failures tries again", async () => {
    const h = fakeShortcutHost();
    await h.shortcuts.start();
    await h.shortcuts.start();
    expect(h.registrations()).toBe(15);
    await h.shortcuts.rebind();
    expect(h.registrations()).toBe(30);
    expect(h.shortcuts.getRegistration().registered).toHaveLength(15);

    const busy = fakeShortcutHost({ taken: ["CommandOrControl+Alt+KeyS"] });
    await busy.shortcuts.start();
    await busy.shortcuts.start();
    expect(busy.registrations()).toBe(30);
  });

  it("clears earlier registrations first, ignoring refusals, then releases exactly what it holds", async () => {
    const h = fakeShortcutHost({ taken: ["Control+Alt+Shift+ArrowDown"] });
    await h.shortcuts.start();
    // Every fixed accelerator and every candidate is released before registering.
    expect(h.calls.slice(0, 21).every((c) => c.startsWith("-"))).toBe(true);
    h.calls.length = 0;
    await h.shortcuts.stop();
    expect(h.calls).toHaveLength(15);
    expect(h.calls).toContain("-Control+Alt+Shift+KeyI");
    expect(h.handlers.size).toBe(0);
    expect(h.shortcuts.getRegistration()).toEqual({ active: false, registered: [], failed: [] });
  });

  it("a stop issued while a start is registering runs after it and releases everything", async () => {
    const h = fakeShortcutHost();
    const starting = h.shortcuts.start();
    const stopping = h.shortcuts.stop();
    await Promise.all([starting, stopping]);
    expect(h.handlers.size).toBe(0);
    expect(h.shortcuts.getRegistration().active).toBe(false);
  });

  it("a start after a failed operation still runs", async () => {
    const h = fakeShortcutHost();
    const broken = createLiveOverlayGlobalShortcuts({
      inHost: () => true,
      isMac: () => false,
      register: () => Promise.reject(new Error("no host")),
      unregister: () => Promise.reject(new Error("no host")),
      dispatch: () => {},
      warn: () => {},
    });
    const state = await broken.start();
    expect(state.active).toBe(false);
    expect(state.failed).toHaveLength(15);
    expect((await h.shortcuts.start()).active).toBe(true);
  });

  it("warns once when the host refuses every release", async () => {
    const warn = vi.fn();
    let refuse = false;
    const s = createLiveOverlayGlobalShortcuts({
      inHost: () => true,
      isMac: () => false,
      register: async () => {},
      unregister: async () => {
        if (refuse) throw new Error("gone");
      },
      dispatch: () => {},
      warn,
    });
    await s.start();
    refuse = true;
    await s.stop();
    expect(warn).toHaveBeenCalledExactlyOnceWith("Live overlay global shortcuts failed to unregister:", expect.any(Error));
  });

  it("outside the host nothing is registered", async () => {
    const h = fakeShortcutHost({ inHost: false });
    expect(await h.shortcuts.start()).toEqual({ active: false, registered: [], failed: [] });
    await h.shortcuts.stop();
    expect(h.calls).toEqual([]);
  });
});

describe("shortcut texts", () => {
  const chosenLetters = {
    scrollAnswerUp: "Control+Alt+Shift+KeyU",
    scrollAnswerDown: "Control+Alt+Shift+KeyI",
    historyPrev: "Control+Alt+Shift+KeyH",
    historyNext: "Control+Alt+Shift+KeyL",
  };
  // [name, windows label, mac label, windows guide, mac guide] with nothing chosen yet
  const rows: Array<[LiveOverlayShortcutName, string, string, string, string]> = [
    ["answer", "Ctrl+Alt+A", "⌘⌥A", "Ctrl+Alt+A", "Cmd+Opt+A"],
    ["screenshot", "Ctrl+Alt+S", "⌘⌥S", "Ctrl+Alt+S", "Cmd+Opt+S"],
    ["pointerPassthrough", "Ctrl+Alt+P", "⌘⌥P", "Ctrl+Alt+P", "Cmd+Opt+P"],
    ["scrollAnswerUp", "Ctrl+Alt+Shift+↑", "⌃⌥⌘↑", "Ctrl+Alt+Shift+Up", "Ctrl+Opt+Cmd+Up"],
    ["scrollAnswerDown", "Ctrl+Alt+Shift+↓", "⌃⌥⌘↓", "Ctrl+Alt+Shift+Down", "Ctrl+Opt+Cmd+Down"],
    ["historyPrev", "Ctrl+Alt+Shift+←", "⌃⌥⌘←", "Ctrl+Alt+Shift+Left", "Ctrl+Opt+Cmd+Left"],
    ["historyNext", "Ctrl+Alt+Shift+→", "⌃⌥⌘→", "Ctrl+Alt+Shift+Right", "Ctrl+Opt+Cmd+Right"],
    ["snapLeft", "Ctrl+Alt+←", "⌘⌥←", "Ctrl+Alt+Left", "Cmd+Opt+Left"],
    ["snapRight", "Ctrl+Alt+→", "⌘⌥→", "Ctrl+Alt+Right", "Cmd+Opt+Right"],
    ["snapTop", "Ctrl+Alt+↑", "⌘⌥↑", "Ctrl+Alt+Up", "Cmd+Opt+Up"],
    ["snapBottom", "Ctrl+Alt+↓", "⌘⌥↓", "Ctrl+Alt+Down", "Cmd+Opt+Down"],
    ["opacityDown", "Ctrl+Alt+−", "⌘⌥−", "Ctrl+Alt+Minus", "Cmd+Opt+Minus"],
    ["opacityUp", "Ctrl+Alt+=", "⌘⌥=", "Ctrl+Alt+Equal", "Cmd+Opt+Equal"],
  ];

  it.each(rows)("%s", (name, windows, mac, windowsGuide, macGuide) => {
    expect(formatShortcut(name, {}, false)).toBe(windows);
    expect(formatShortcut(name, {}, true)).toBe(mac);
    expect(formatShortcutGuide(name, {}, false)).toBe(windowsGuide);
    expect(formatShortcutGuide(name, {}, true)).toBe(macGuide);
  });

  it("show the letter fall-backs once they are chosen", () => {
    expect(
      ["scrollAnswerUp", "scrollAnswerDown", "historyPrev", "historyNext"].map((n) =>
        formatShortcut(n as LiveOverlayShortcutName, chosenLetters, false),
      ),
    ).toEqual(["Ctrl+Alt+Shift+U", "Ctrl+Alt+Shift+I", "Ctrl+Alt+Shift+H", "Ctrl+Alt+Shift+L"]);
    expect(formatShortcutGuide("historyNext", { historyNext: "Ctrl+Alt+Cmd+KeyL" }, true)).toBe("Ctrl+Opt+Cmd+L");
  });

  it("categories", () => {
    expect(formatCategoryShortcut("system-design", false)).toBe("Ctrl+Alt+4");
    expect(formatCategoryShortcut("behavioral", true)).toBe("⌘⌥5");
    expect(formatCategoryShortcutGuide("behavioral", true)).toBe("Cmd+Opt+5");
  });
});

describe("keys", () => {
  const key = (code: string, mods: string) => ({
    code,
    ctrlKey: mods.includes("c"),
    altKey: mods.includes("a"),
    shiftKey: mods.includes("s"),
    metaKey: mods.includes("m"),
  });

  it.each([
    // [code, modifiers (c ctrl, a alt, s shift, m meta), mac, chord, category]
    ["KeyA", "ca", false, true, null],
    ["Digit4", "ca", false, true, "system-design"],
    ["Numpad5", "ca", false, true, "behavioral"],
    ["Digit4", "cas", false, true, null],
    ["Digit4", "cam", false, false, null],
    ["Digit4", "c", false, false, null],
    ["Digit5", "ma", true, true, "behavioral"],
    ["Digit5", "mac", true, false, null],
    ["Digit5", "ca", true, false, null],
  ] as const)("%s with %s on a Mac %s", (code, mods, mac, chord, category) => {
    expect(isLiveOverlayCmdAltChord(key(code, mods), mac)).toBe(chord);
    expect(categoryFromOverlayKeydown(key(code, mods), mac)).toBe(category);
  });

  it.each([
    ["MacIntel", true],
    ["iPad", true],
    ["Linux x86_64", false],
    ["Win32", false],
  ])("platform %s is a Mac: %s", (platform, mac) => {
    expect(isMacPlatform(platform)).toBe(mac);
  });
});

describe("accelerator texts", () => {
  it.each([
    ["CommandOrControl+Alt+KeyA", { commandOrControl: true, alt: true, code: "KeyA" }],
    ["Ctrl+Alt+Cmd+KeyU", { control: true, alt: true, command: true, code: "KeyU" }],
    ["Control+Alt+Shift+ArrowUp", { control: true, alt: true, shift: true, code: "ArrowUp" }],
    ["CommandOrControl+Alt+NumpadSubtract", { commandOrControl: true, alt: true, code: "NumpadSubtract" }],
    ["F12", { code: "F12" }],
  ])("%s", (text, expected) => {
    expect(parseAccelerator(text)).toEqual({
      commandOrControl: false,
      control: false,
      alt: false,
      shift: false,
      command: false,
      ...expected,
    });
  });

  it.each(["", "Alt+", "Ctrl+Alt", "Ctrl+Ctrl+KeyA", "Hyper+KeyA", "Ctrl+KeyA+KeyB", "Ctrl+a", "Ctrl+Digit10", "Ctrl+F25"])(
    "%j is not an accelerator",
    (text) => {
      expect(parseAccelerator(text)).toBeNull();
    },
  );

  it("names the same keys in different words", () => {
    expect(sameAccelerator("Control+Alt+Command+KeyU", "Ctrl+Alt+Cmd+KeyU", true)).toBe(true);
    expect(sameAccelerator("CommandOrControl+Alt+KeyA", "Control+Alt+KeyA", false)).toBe(true);
    expect(sameAccelerator("CommandOrControl+Alt+KeyA", "Control+Alt+KeyA", true)).toBe(false);
  });
});
