import { describe, expect, it, vi } from "vitest";
import { createCaptureOwnership } from "./ownership";

describe("capture ownership", () => {
  it("the first screen takes it; a second one without exclusivity stays idle", () => {
    const own = createCaptureOwnership();
    const [a, b] = [Symbol("a"), Symbol("b")];
    expect(own.claim(a, false, () => {})).toBe(true);
    expect(own.claim(b, false, () => {})).toBe(false);
    expect(own.owner()).toBe(a);
  });

  it("an exclusive screen takes it over and the previous owner lets go", () => {
    const own = createCaptureOwnership();
    const [workspace, overlay] = [Symbol("workspace"), Symbol("overlay")];
    const letGo = vi.fn();
    own.claim(workspace, false, letGo);
    expect(own.claim(overlay, true, () => {})).toBe(true);
    expect(letGo).toHaveBeenCalledTimes(1);
    expect(own.owner()).toBe(overlay);
    // The other screen takes control only once nobody owns capture.
    expect(own.claim(workspace, false, letGo)).toBe(false);
    expect(own.release(workspace)).toBe(false);
    expect(own.release(overlay)).toBe(true);
    expect(own.claim(workspace, false, letGo)).toBe(true);
  });

  it("claiming again as the owner changes nothing", () => {
    const own = createCaptureOwnership();
    const a = Symbol("a");
    const letGo = vi.fn();
    own.claim(a, true, letGo);
    expect(own.claim(a, true, letGo)).toBe(true);
    expect(letGo).not.toHaveBeenCalled();
  });
});
