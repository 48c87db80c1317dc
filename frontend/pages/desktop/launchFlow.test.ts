import { describe, expect, it, vi } from "vitest";
import { OVERLAY_NOT_STARTED, OVERLAY_OPEN_FAILED, runLaunch, type LaunchDeps } from "./launchFlow";

const request = { sessionName: "Acme", resumeText: "Resume text", notes: "Be brief", projectContext: "" };

function deps(over: Partial<LaunchDeps> = {}) {
  const events: string[] = [];
  const interview = {
    resetSession: () => events.push("reset"),
    updateConfig: (c: Record<string, string>) => events.push(`config:${c.company}:${c.aiModel}`),
    startSession: () => events.push("start"),
    setRecording: (on: boolean) => events.push(`recording:${on}`),
  };
  const d: LaunchDeps = {
    inHost: true,
    requestSystemAccess: async () => true,
    interview,
    aiModel: "gemini",
    openLiveOverlayWindows: async () => (events.push("open"), true),
    waitForLiveOverlayReady: async () => void events.push("wait"),
    setOverlayVisibility: async () => void events.push("show-overlay"),
    isOverlayOpen: async () => true,
    hideMainWindow: async () => void events.push("hide-main"),
    setLaunching: (on) => events.push(`launching:${on}`),
    showBanner: (t) => events.push(`banner:${t}`),
    showScreen: (s) => events.push(`screen:${s}`),
    ...over,
  };
  return { d, events };
}

describe("runLaunch", () => {
  it("opens the overlay, hides the main window and leaves Home behind", async () => {
    const { d, events } = deps();
    expect(await runLaunch(request, d)).toBe("live");
    expect(events).toEqual([
      "launching:true",
      "reset",
      "config:Acme:gemini",
      "start",
      "recording:true",
      "open",
      "wait",
      "show-overlay",
      "hide-main",
      "screen:launch",
      "launching:false",
    ]);
  });

  it("a dismissed permission dialog changes nothing", async () => {
    const { d, events } = deps({ requestSystemAccess: async () => false });
    expect(await runLaunch(request, d)).toBe("cancelled");
    expect(events).toEqual([]);
  });

  it.each([
    ["the overlay window cannot be created", { openLiveOverlayWindows: async () => false }, OVERLAY_OPEN_FAILED],
    ["the overlay window is gone after the wait", { isOverlayOpen: async () => false }, OVERLAY_NOT_STARTED],
  ])("%s: session reset, recording off, banner, window stays", async (_name, over, banner) => {
    const { d, events } = deps(over);
    expect(await runLaunch(request, d)).toBe("failed");
    expect(events.slice(-4)).toEqual(["recording:false", "reset", `banner:${banner}`, "launching:false"]);
    expect(events).not.toContain("hide-main");
  });

  it("a failing ready wait or visibility change does not stop the launch", async () => {
    const { d } = deps({
      waitForLiveOverlayReady: () => Promise.reject(new Error("x")),
      setOverlayVisibility: () => Promise.reject(new Error("y")),
    });
    expect(await runLaunch(request, d)).toBe("live");
  });

  it("in a browser the live screen opens in this window without asking for access", async () => {
    const ask = vi.fn(async () => true);
    const { d, events } = deps({ inHost: false, requestSystemAccess: ask });
    expect(await runLaunch(request, d)).toBe("inline");
    expect(ask).not.toHaveBeenCalled();
    expect(events).toContain("screen:live");
    expect(events).not.toContain("open");
  });
});
