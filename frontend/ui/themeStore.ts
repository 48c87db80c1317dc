// The workspace's theme and the answer model of live sessions, kept under "movra-theme".
// The start-up script in desktop.html applies the stored theme before the first paint;
// ThemeApplier keeps the page in step afterwards.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { createRecordStorage, isObject, localStorageOrUndefined } from "../shared/persistedRecord";

export type ThemeChoice = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const THEME_STORAGE_KEY = "movra-theme";

export function isThemeChoice(value: unknown): value is ThemeChoice {
  return value === "light" || value === "dark" || value === "system";
}

/** "grok" and "gemini" stay; anything else becomes "gpt-4". */
export function normalizeLiveAnswerUiModel(value: unknown): string {
  const model = typeof value === "string" ? value.trim() : "";
  return model === "grok" || model === "gemini" ? model : "gpt-4";
}

/** The stored record's theme, `state.theme` before a top-level `theme`; anything unknown is "system". */
export function storedThemeChoice(record: unknown): ThemeChoice {
  if (!isObject(record)) return "system";
  const state = isObject(record.state) ? record.state : {};
  const theme = state.theme ?? record.theme;
  return isThemeChoice(theme) ? theme : "system";
}

export function resolveTheme(choice: ThemeChoice, prefersDark: boolean): ResolvedTheme {
  return choice === "system" ? (prefersDark ? "dark" : "light") : choice;
}

export function systemPrefersDark(): boolean {
  try {
    return typeof window !== "undefined" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  } catch {
    return false;
  }
}

interface ThemeState {
  theme: ThemeChoice;
  resolved: ResolvedTheme;
  aiModel: string;
  setTheme(theme: ThemeChoice): void;
  setResolved(resolved: ResolvedTheme): void;
  setAiModel(model: string): void;
}

type Persisted = Pick<ThemeState, "theme" | "resolved" | "aiModel">;

export const useThemeStore = create<ThemeState>()(
  persist(
    (set) => ({
      theme: "system",
      resolved: "light",
      aiModel: "gemini",
      setTheme: (theme) => set({ theme: isThemeChoice(theme) ? theme : "system" }),
      setResolved: (resolved) => set({ resolved }),
      setAiModel: (model) => set({ aiModel: normalizeLiveAnswerUiModel(model) }),
    }),
    {
      name: THEME_STORAGE_KEY,
      version: 0,
      storage: createRecordStorage<Persisted>(localStorageOrUndefined, { missingVersion: 0 }),
      partialize: (s) => ({ theme: s.theme, resolved: s.resolved, aiModel: s.aiModel }),
      merge: (stored, current) => {
        const s = isObject(stored) ? stored : {};
        return {
          ...current,
          theme: storedThemeChoice({ state: s }),
          resolved: s.resolved === "dark" ? "dark" : "light",
          aiModel: normalizeLiveAnswerUiModel(s.aiModel ?? current.aiModel),
        };
      },
    },
  ),
);

/** Puts a resolved theme on the root element, as the start-up script does. */
export function applyThemeToDocument(resolved: ResolvedTheme, doc: Document = document): void {
  const root = doc.documentElement;
  root.classList.remove(resolved === "dark" ? "light" : "dark");
  root.classList.add(resolved);
  root.dataset.theme = resolved;
  root.style.colorScheme = resolved;
  if (doc.body) doc.body.style.colorScheme = resolved;
}
