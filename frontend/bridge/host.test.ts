import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../tests/fakeHost";
import {
  currentWindow,
  emit,
  emitTo,
  findWindow,
  GLOBAL_SHORTCUT_EVENT,
  invoke,
  listen,
  registerGlobalShortcut,
  unregisterAllGlobalShortcuts,
  unregisterGlobalShortcut,
  windowByLabel,
} from "./host";

afterEach(() => vi.unstubAllGlobals());

function withHost(): FakeHost {
  const host = new FakeHost();
  vi.stubGlobal("window", { __MOVRA__: host });
  return host;
}

describe("host client", () => {
  it("names another window by label and leaves the label out for the calling window", async () => {
    const host = withHost();
    await currentWindow().setSize(800, 600);
    await windowByLabel("overlay").setSize(380, 64);
    await windowByLabel("overlay").setPosition(10, 20, true);
    expect(host.calls).toEqual([
      { cmd: "window:set_size", args: { width: 800, height: 600 } },
      { cmd: "window:set_size", args: { width: 380, height: 64, label: "overlay" } },
      { cmd: "window:set_position", args: { x: 10, y: 20, physical: true, label: "overlay" } },
    ]);
  });

  it("sends events with and without payloads", async () => {
    const host = withHost().on("event:emit", () => null);
    await emit("movra-live-overlay-ready");
    await emitTo("main", "movra-desktop-navigate", { screen: "history" });
    expect(host.calls).toEqual([
      { cmd: "event:emit", args: { event: "movra-live-overlay-ready" } },
      { cmd: "event:emit_to", args: { target: "main", event: "movra-desktop-navigate", payload: { screen: "history" } } },
    ]);
  });

  it("finds a window only when the host has it", async () => {
    withHost().on("window:exists", ({ label }) => label === "overlay");
    expect((await findWindow("overlay"))?.label).toBe("overlay");
    expect(await findWindow("overlay-panel")).toBeNull();
  });

  it("rejects outside the host instead of pretending", async () => {
    vi.stubGlobal("window", {});
    await expect(invoke("app:info")).rejects.toThrow("not running in the desktop host");
    await expect(listen("deep-link-url", () => {})).rejects.toThrow();
  });
});

describe("global shortcuts", () => {
  it("hands each event to the handler of its accelerator, and only while it is registered", async () => {
    const taken = "Control+Alt+Shift+ArrowUp";
    const host = withHost()
      .on("global_shortcut:register", ({ accelerators }) => {
        if ((accelerators as string[]).includes(taken)) throw new Error(`Register: ${taken}: taken by another program`);
        return null;
      })
      .on("global_shortcut:unregister", () => null)
      .on("global_shortcut:unregister_all", () => null);
    const seen: string[] = [];
    const record = (name: string) => (e: { shortcut: string; state: string }) => seen.push(`${name} ${e.shortcut} ${e.state}`);

    await registerGlobalShortcut("CommandOrControl+Alt+KeyA", record("answer"));
    await registerGlobalShortcut(["CommandOrControl+Alt+Minus", "CommandOrControl+Alt+NumpadSubtract"], record("opacity"));
    await expect(registerGlobalShortcut(["Control+Alt+KeyQ", taken], record("refused"))).rejects.toThrow("taken by another program");
    expect(host.listenerCount(GLOBAL_SHORTCUT_EVENT)).toBe(1);

    const events: unknown[] = [
      { shortcut: "CommandOrControl+Alt+KeyA", state: "Pressed" },
      { shortcut: "CommandOrControl+Alt+NumpadSubtract", state: "Released" },
      // A refused registration keeps no handler, for any of its accelerators.
      { shortcut: "Control+Alt+KeyQ", state: "Pressed" },
      { shortcut: taken, state: "Pressed" },
      // Not an event of this kind.
      { shortcut: "CommandOrControl+Alt+KeyA", state: "Down" },
      { state: "Pressed" },
      null,
    ];
    for (const payload of events) host.deliver(GLOBAL_SHORTCUT_EVENT, payload);
    expect(seen).toEqual(["answer CommandOrControl+Alt+KeyA Pressed", "opacity CommandOrControl+Alt+NumpadSubtract Released"]);

    await unregisterGlobalShortcut("CommandOrControl+Alt+KeyA");
    host.deliver(GLOBAL_SHORTCUT_EVENT, { shortcut: "CommandOrControl+Alt+KeyA", state: "Pressed" });
    host.deliver(GLOBAL_SHORTCUT_EVENT, { shortcut: "CommandOrControl+Alt+Minus", state: "Pressed" });
    await unregisterAllGlobalShortcuts();
    host.deliver(GLOBAL_SHORTCUT_EVENT, { shortcut: "CommandOrControl+Alt+Minus", state: "Pressed" });
    expect(seen.slice(2)).toEqual(["opacity CommandOrControl+Alt+Minus Pressed"]);
    expect(host.calls.map((c) => c.cmd)).toEqual([
      "global_shortcut:register",
      "global_shortcut:register",
      "global_shortcut:register",
      "global_shortcut:unregister",
      "global_shortcut:unregister_all",
    ]);
  });
});
