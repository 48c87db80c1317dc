import { describe, expect, it } from "vitest";
import { createOverlayStorage, createOverlayStore, OVERLAY_STORAGE_KEY } from "./overlayStore";
import { OVERLAY_PLATES, overlayToneOf, plateForTone } from "./plates";

function page(saved?: string) {
  const items = new Map<string, string>();
  if (saved !== undefined) items.set(OVERLAY_STORAGE_KEY, saved);
  const local = {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    removeItem: (k: string) => void items.delete(k),
  } as Storage;
  const store = createOverlayStore(createOverlayStorage(() => local));
  return { store, record: () => JSON.parse(items.get(OVERLAY_STORAGE_KEY) ?? "null"), items };
}

describe("overlay settings", () => {
  it("a first start gives full mode, dark tone, strength 0, click-through off, stealth on", () => {
    expect(page().store.getState()).toMatchObject({
      mode: "full",
      theme: "dark",
      opacity: 0,
      noPointerMode: false,
      isStealth: true,
      isPaused: false,
      zoomLevel: 1.1,
    });
  });

  it("a record of an earlier version loads with strength 0, keeps the rest and is rewritten as version 1", () => {
    const { store, record } = page(JSON.stringify({ state: { opacity: 70, theme: "light", mode: "coding", zoomLevel: 1.3 }, version: 0 }));
    expect(store.getState()).toMatchObject({ opacity: 0, theme: "light", mode: "coding", zoomLevel: 1.3 });
    expect(record()).toEqual({
      state: { opacity: 0, zoomLevel: 1.3, theme: "light", interviewerDeviceId: "", mode: "coding" },
      version: 1,
    });
  });

  it("a record without a version is taken over unchanged; click-through and stealth start afresh", () => {
    const { store } = page(JSON.stringify({ state: { opacity: 55, noPointerMode: true, isStealth: false, isPaused: true } }));
    expect(store.getState()).toMatchObject({ opacity: 55, noPointerMode: false, isStealth: true, isPaused: false });
  });

  it.each<[string, string]>([
    ["corrupt JSON", "{oops"],
    ["a bare number", "42"],
    ["members of the wrong kind", JSON.stringify({ state: { opacity: "high", theme: 3, mode: null }, version: 1 })],
  ])("keeps the start values for %s", (_name, saved) => {
    expect(page(saved).store.getState()).toMatchObject({ opacity: 0, theme: "dark", mode: "full" });
  });

  it("saves exactly the five settings with version 1 after every change; stealth cannot be turned off", () => {
    const { store, record } = page();
    const s = store.getState();
    s.setOpacity(140);
    s.toggleNoPointerMode();
    s.setStealth(false);
    s.togglePause();
    s.setMode("stealth");
    expect(store.getState()).toMatchObject({ opacity: 140, noPointerMode: true, isStealth: true, isPaused: true });
    expect(record()).toEqual({
      state: { opacity: 140, zoomLevel: 1.1, theme: "dark", interviewerDeviceId: "", mode: "stealth" },
      version: 1,
    });
  });

  it("choosing the plate Dark stores the tone dark, and the next overlay opens on Warm", () => {
    const dark = OVERLAY_PLATES.find((p) => p.label === "Dark")!;
    const first = page();
    first.store.getState().setTheme(overlayToneOf(dark.id));
    const next = page(first.items.get(OVERLAY_STORAGE_KEY));
    expect(next.store.getState().theme).toBe("dark");
    expect(plateForTone(next.store.getState().theme)).toBe("warm");
  });
});
