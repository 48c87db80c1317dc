import { describe, expect, it } from "vitest";
import {
  OVERLAY_PLATES,
  overlayAccentBg,
  overlayBorderColor,
  overlayCodeBlockBg,
  overlayCodeSurfaceVars,
  overlayGlassVars,
  overlayPanelSurface,
  overlayPlateFill,
  overlayRailSurface,
  overlayToneOf,
} from "./plates";

describe("plates", () => {
  it.each<[number, string, string, string]>([
    [0, "dark", "black", "rgba(0, 0, 0, 0.620)"],
    [50, "dark", "warm", "rgba(33, 29, 26, 0.905)"],
    [100, "light", "warm", "rgba(250, 248, 244, 1.000)"],
    [100, "dark", "light", "rgba(0, 0, 0, 1.000)"],
    [-20, "dark", "black", "rgba(0, 0, 0, 0.620)"],
    [250, "light", "light", "rgba(250, 248, 244, 1.000)"],
    [50, "light", "light", "rgba(249, 246, 240, 0.870)"],
  ])("plate fill at %s, %s tone, plate %s", (strength, tone, plate, expected) => {
    expect(overlayPlateFill(strength, tone, plate)).toBe(expected);
  });

  it("surfaces and colours", () => {
    expect(overlayBorderColor("light", "code")).toBe("rgba(40, 30, 20, 0.06)");
    expect(overlayBorderColor("dark")).toBe("rgba(255, 255, 255, 0.09)");
    expect(overlayRailSurface(10, "dark", "warm")).toBe(overlayPlateFill(72, "dark", "warm"));
    expect(overlayRailSurface(10, "light")).toBe(overlayPlateFill(68, "light"));
    expect(overlayRailSurface(90, "dark")).toBe(overlayPlateFill(90, "dark"));
    expect(overlayCodeBlockBg(80, "dark")).toBe("rgba(58, 46, 34, 0.680)");
    expect(overlayCodeBlockBg(0, "light")).toBe("rgba(255, 248, 236, 0.420)");
    expect([overlayPanelSurface("light"), overlayPanelSurface("warm"), overlayPanelSurface("black")]).toEqual([
      "rgba(250, 247, 241, 0.985)",
      "rgba(24, 21, 19, 0.98)",
      "rgba(0, 0, 0, 0.97)",
    ]);
    expect(overlayAccentBg("light", 0.25)).toBe("rgba(126, 159, 6, 0.25)");
    expect(OVERLAY_PLATES.map((p) => [p.id, overlayToneOf(p.id)])).toEqual([
      ["light", "light"],
      ["black", "dark"],
      ["warm", "dark"],
    ]);
  });

  it("custom properties", () => {
    expect(overlayGlassVars(0, "dark")).toEqual({
      "--overlay-plate-fill": "rgba(0, 0, 0, 0.620)",
      "--overlay-glass-stroke": "rgba(255, 255, 255, 0.09)",
      "--overlay-glass-highlight": "rgba(255, 255, 255, 0.14)",
      "--overlay-glass-shadow": "0 6px 20px rgba(0, 0, 0, 0.18), inset 0 1px 0 rgba(255, 255, 255, 0.06)",
    });
    expect(overlayCodeSurfaceVars("light")).toEqual({
      "--movra-code-block-bg": "rgba(255, 248, 236, 0.788)",
      "--movra-code-block-border": "rgba(40, 30, 20, 0.07)",
      "--movra-code-text": "#0f172a",
      "--movra-inline-code-text": "#243000",
      "--movra-highlight": "#3d5200",
    });
  });
});
