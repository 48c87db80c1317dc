import { useEffect, useState } from "react";
import { applyThemeToDocument, resolveTheme, systemPrefersDark, useThemeStore } from "./themeStore";

/** Applies the chosen theme on every change and, in "system", follows the system's preference. */
export function ThemeApplier() {
  const theme = useThemeStore((s) => s.theme);
  const [prefersDark, setPrefersDark] = useState(systemPrefersDark);

  useEffect(() => {
    if (theme !== "system" || typeof window === "undefined" || !window.matchMedia) return;
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    const onChange = () => setPrefersDark(query.matches);
    onChange();
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [theme]);

  useEffect(() => {
    const resolved = resolveTheme(theme, prefersDark);
    applyThemeToDocument(resolved);
    useThemeStore.getState().setResolved(resolved);
  }, [theme, prefersDark]);

  return null;
}
