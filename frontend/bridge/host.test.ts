import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../tests/fakeHost";
import { currentWindow, emit, emitTo, findWindow, invoke, listen, windowByLabel } from "./host";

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
