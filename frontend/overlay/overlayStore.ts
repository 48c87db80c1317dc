// The live overlay's user settings. Five of them survive a restart; click-through and
// stealth always start afresh (off and on) so a page never opens unclickable or visible
// to screen sharing.

import { create } from "zustand";
import { persist, type PersistStorage } from "zustand/middleware";
import { createRecordStorage, isObject, localStorageOrUndefined } from "../shared/persistedRecord";

export type OverlayTone = "dark" | "light";
export type OverlayMode = "full" | "coding" | "stealth";

export interface OverlaySettings {
  opacity: number;
  zoomLevel: number;
  theme: string;
  interviewerDeviceId: string;
  mode: string;
}

export interface OverlayState extends OverlaySettings {
  isPaused: boolean;
  isStealth: boolean;
  noPointerMode: boolean;
  togglePause(): void;
  setPause(paused: boolean): void;
  setStealth(_ignored?: unknown): void;
  toggleNoPointerMode(): void;
  setNoPointerMode(on: boolean): void;
  setOpacity(value: number): void;
  setTheme(theme: string): void;
  setMode(mode: string): void;
}

export const OVERLAY_STORAGE_KEY = "movra-overlay-storage";
export const OVERLAY_STORAGE_VERSION = 1;

export const overlayStartValues = (): OverlaySettings & Pick<OverlayState, "isPaused" | "isStealth" | "noPointerMode"> => ({
  isPaused: false,
  isStealth: true,
  noPointerMode: false,
  opacity: 0,
  zoomLevel: 1.1,
  theme: "dark",
  interviewerDeviceId: "",
  mode: "full",
});

/** Only the five settings, each of the right kind; anything else in a record is ignored. */
export function storedSettings(state: unknown): Partial<OverlaySettings> {
  if (!isObject(state)) return {};
  const out: Partial<OverlaySettings> = {};
  if (typeof state.opacity === "number" && Number.isFinite(state.opacity)) out.opacity = state.opacity;
  if (typeof state.zoomLevel === "number" && Number.isFinite(state.zoomLevel)) out.zoomLevel = state.zoomLevel;
  if (typeof state.theme === "string") out.theme = state.theme;
  if (typeof state.interviewerDeviceId === "string") out.interviewerDeviceId = state.interviewerDeviceId;
  if (typeof state.mode === "string") out.mode = state.mode;
  return out;
}

/** A record without a numeric version is taken over as it is. */
export function createOverlayStorage(storage: () => Storage | undefined): PersistStorage<OverlaySettings> {
  return createRecordStorage<OverlaySettings>(storage, { missingVersion: OVERLAY_STORAGE_VERSION });
}

export function createOverlayStore(storage: PersistStorage<OverlaySettings>) {
  return create<OverlayState>()(
    persist(
      (set) => ({
        ...overlayStartValues(),
        togglePause: () => set((s) => ({ isPaused: !s.isPaused })),
        setPause: (isPaused) => set({ isPaused }),
        setStealth: () => set({ isStealth: true }),
        toggleNoPointerMode: () => set((s) => ({ noPointerMode: !s.noPointerMode })),
        setNoPointerMode: (noPointerMode) => set({ noPointerMode }),
        setOpacity: (opacity) => set({ opacity }),
        setTheme: (theme) => set({ theme }),
        setMode: (mode) => set({ mode }),
      }),
      {
        name: OVERLAY_STORAGE_KEY,
        version: OVERLAY_STORAGE_VERSION,
        storage,
        partialize: (s) => ({
          opacity: s.opacity,
          zoomLevel: s.zoomLevel,
          theme: s.theme,
          interviewerDeviceId: s.interviewerDeviceId,
          mode: s.mode,
        }),
        // Records of earlier releases stored another background scale: strength starts over.
        migrate: (saved) => ({ ...overlayStartValues(), ...storedSettings(saved), opacity: 0 }),
        merge: (saved, current) => ({ ...current, ...storedSettings(saved), isStealth: true, noPointerMode: false }),
      },
    ),
  );
}

export const useOverlayStore = createOverlayStore(createOverlayStorage(localStorageOrUndefined));
