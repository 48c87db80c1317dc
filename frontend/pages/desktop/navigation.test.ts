import { describe, expect, it } from "vitest";
import { addressFor, goBack, goForward, initialNav, navigate, parseScreen, startFromAddress, type NavState } from "./navigation";

describe("parseScreen", () => {
  it.each([
    ["documents", "documents"],
    ["home", "launch"],
    ["more", "launch"],
    ["launch", "launch"],
    ["history-detail", "history-detail"],
    ["support", "support"],
    ["", null],
    ["login", null],
    ["settings", null],
    ["History", null],
    [undefined, null],
    [42, null],
  ])("%s → %s", (name, screen) => {
    expect(parseScreen(name)).toBe(screen);
  });
});

describe("back and forward", () => {
  const walk = (...steps: Array<string>): NavState =>
    steps.reduce<NavState>(
      (s, step) => (step === "<" ? goBack(s) : step === ">" ? goForward(s) : navigate(s, step as never)),
      initialNav("launch"),
    );

  it("Home → Documents → Assistants, back twice shows Home with forward enabled", () => {
    const s = walk("documents", "assistants", "<", "<");
    expect(s).toEqual({ screen: "launch", back: [], forward: ["documents", "assistants"] });
    expect(goForward(s).screen).toBe("documents");
  });

  it("navigating anywhere new clears forward", () => {
    expect(walk("documents", "assistants", "<", "history")).toEqual({ screen: "history", back: ["launch", "documents"], forward: [] });
  });

  it("the screen already shown adds nothing to the back stack", () => {
    expect(walk("documents", "documents").back).toEqual(["launch"]);
  });

  it("with empty stacks back and forward change nothing", () => {
    const s = initialNav("launch");
    expect(goBack(s)).toBe(s);
    expect(goForward(s)).toBe(s);
  });

  it("the navigate event to history from Home opens Sessions and back returns Home", () => {
    const s = navigate(initialNav("launch"), parseScreen("history")!);
    expect(s.screen).toBe("history");
    expect(goBack(s).screen).toBe("launch");
  });
});

describe("addressFor", () => {
  it.each([
    ["http://x/desktop", "documents", "/desktop?screen=documents"],
    ["http://x/desktop?screen=documents", "launch", "/desktop"],
    ["http://x/desktop?a=1&screen=history", "support", "/desktop?a=1&screen=support"],
    ["http://x/desktop?screen=history", "history-detail", "/desktop?screen=history-detail&session=s-1"],
    ["http://x/desktop?screen=history-detail&session=s-1", "history", "/desktop?screen=history"],
  ] as const)("%s to %s", (href, screen, expected) => {
    expect(addressFor(href, screen, "s-1")).toBe(expected);
  });
});

describe("the screen the page opens on", () => {
  it.each([
    ["?screen=documents", "documents", null],
    ["?screen=live", "live", null],
    ["?screen=history-detail&session=s-1", "history-detail", "s-1"],
    ["?screen=history-detail", "history", null],
    ["?screen=history&session=s-1", "history", null],
    ["?screen=more", "launch", null],
    ["?screen=nowhere", "launch", null],
    ["", "launch", null],
  ] as const)("%s → %s", (search, screen, sessionId) => {
    expect(startFromAddress(search)).toEqual({ screen, sessionId });
  });
});
