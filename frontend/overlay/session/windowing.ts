// The window and its appearance: strength, click-through, the size modes (and the size to
// come back to from the bar), plate and tone.

import type { SizeMode } from "../commands";
import { clampStrength } from "../liveView";
import { overlayToneOf, plateForTone, type PlateId } from "../plates";
import { isSizeMode, SIZE_CYCLE, type SessionContext } from "./context";

export function createWindowing(ctx: SessionContext) {
  const { deps, set, settings } = ctx;
  let lastSizeMode: SizeMode = isSizeMode(settings().mode) && settings().mode !== "stealth" ? (settings().mode as SizeMode) : "full";
  let rememberedStrength: number | null = null;

  function setStrength(value: number): void {
    settings().setOpacity(clampStrength(value));
  }

  function adjustOpacity(delta: number): void {
    if (settings().noPointerMode && rememberedStrength !== null) {
      rememberedStrength = clampStrength(rememberedStrength + delta);
      return;
    }
    setStrength(settings().opacity + delta);
  }

  /** Click-through switched: what the screen does besides passing clicks through. */
  function clickThroughChanged(on: boolean, rebind: () => void): void {
    if (on) {
      if (rememberedStrength === null) rememberedStrength = settings().opacity;
      settings().setOpacity(0);
      set({ controlsOpen: false, moveMode: false });
      rebind();
    } else if (rememberedStrength !== null) {
      settings().setOpacity(rememberedStrength);
      rememberedStrength = null;
    }
  }

  /** The size mode changed: remember it, and size the window. */
  function modeChanged(mode: string, previous: string | null): void {
    const before = lastSizeMode;
    if (isSizeMode(mode) && mode !== "stealth") lastSizeMode = mode;
    if (!deps.window.inHost()) return;
    if (mode === "stealth") void deps.window.snapshotAndHide();
    else if (previous === "stealth") {
      // The bounds saved are those of the size before the bar; another size is then applied on top.
      void deps.window.restoreOverlayBounds().then(() => {
        if (mode !== before && (mode === "full" || mode === "coding")) return deps.window.setLiveOverlayMode(mode);
      });
    } else if (mode === "full" || mode === "coding") void deps.window.setLiveOverlayMode(mode);
  }

  function setMode(mode: string): void {
    if (isSizeMode(mode)) settings().setMode(mode);
  }

  function cycleMode(): void {
    const i = SIZE_CYCLE.indexOf(settings().mode as SizeMode);
    setMode(SIZE_CYCLE[(i + 1) % SIZE_CYCLE.length]);
  }

  function setPlate(plate: PlateId): void {
    set({ plate });
    settings().setTheme(overlayToneOf(plate));
  }

  function setTheme(theme: "dark" | "light"): void {
    settings().setTheme(theme);
    set({ plate: plateForTone(theme) });
  }

  return {
    setStrength,
    adjustOpacity,
    clickThroughChanged,
    modeChanged,
    setMode,
    cycleMode,
    setPlate,
    setTheme,
    lastSizeMode: () => lastSizeMode,
  };
}
