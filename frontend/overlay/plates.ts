// The overlay's surfaces from its tone and background strength.

export type Tone = "dark" | "light";
export type PlateId = "light" | "black" | "warm";

export const OVERLAY_PLATES: ReadonlyArray<{ id: PlateId; label: string }> = [
  { id: "light", label: "Light" },
  { id: "black", label: "Dark" },
  { id: "warm", label: "Warm" },
];

export const OVERLAY_FONT_STACK =
  '-apple-system, BlinkMacSystemFont, "SF Pro Text", "Segoe UI", Inter, system-ui, "Helvetica Neue", Arial, sans-serif';

export function overlayToneOf(plate: string): Tone {
  return plate === "light" ? "light" : "dark";
}

/** The plate the overlay opens with for a stored tone. */
export function plateForTone(tone: string): PlateId {
  return tone === "light" ? "light" : "warm";
}

const TONE = {
  dark: { ink: "255, 255, 255", exponent: 0.6, highlight: "#dff59a", inlineCode: "#e7f7a8", accent: "#C6F42B", accentBase: "198, 244, 43" },
  light: { ink: "40, 30, 20", exponent: 1, highlight: "#3d5200", inlineCode: "#243000", accent: "#3f5600", accentBase: "126, 159, 6" },
} as const;

type Rgb = readonly [number, number, number];
interface FillEnds {
  low: Rgb;
  lowAlpha: number;
  high: Rgb;
  highAlpha: number;
}

const FILLS: Record<"black" | "warm" | "light", FillEnds> = {
  black: { low: [0, 0, 0], lowAlpha: 0.62, high: [0, 0, 0], highAlpha: 1 },
  warm: { low: [42, 37, 33], lowAlpha: 0.72, high: [24, 21, 19], highAlpha: 1 },
  light: { low: [248, 244, 236], lowAlpha: 0.74, high: [250, 248, 244], highAlpha: 1 },
};

const toneOf = (tone: string): Tone => (tone === "light" ? "light" : "dark");
const clamp01 = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

export function overlayPlateFill(strength: number, tone: string, plate: string = "black"): string {
  const t = toneOf(tone);
  const p = clamp01(strength / 100);
  const ends = t === "light" ? FILLS.light : plate === "warm" ? FILLS.warm : FILLS.black;
  const ch = ends.low.map((lo, i) => Math.round(lo + (ends.high[i] - lo) * p));
  const alpha = ends.lowAlpha + Math.pow(p, TONE[t].exponent) * (ends.highAlpha - ends.lowAlpha);
  return `rgba(${ch[0]}, ${ch[1]}, ${ch[2]}, ${alpha.toFixed(3)})`;
}

export function overlayBorderColor(tone: string, kind: "default" | "code" = "default"): string {
  const t = toneOf(tone);
  const alpha = kind === "code" ? (t === "dark" ? 0.07 : 0.06) : t === "dark" ? 0.09 : 0.07;
  return `rgba(${TONE[t].ink}, ${alpha})`;
}

export function overlayGlassVars(strength: number, tone: string, plate: string = "black"): Record<string, string> {
  const dark = toneOf(tone) === "dark";
  return {
    "--overlay-plate-fill": overlayPlateFill(strength, tone, plate),
    "--overlay-glass-stroke": overlayBorderColor(tone),
    "--overlay-glass-highlight": dark ? "rgba(255, 255, 255, 0.14)" : "rgba(255, 255, 255, 0.55)",
    "--overlay-glass-shadow": dark
      ? "0 6px 20px rgba(0, 0, 0, 0.18), inset 0 1px 0 rgba(255, 255, 255, 0.06)"
      : "0 6px 18px rgba(60, 40, 20, 0.08), inset 0 1px 0 rgba(255, 255, 255, 0.6)",
  };
}

export function overlayRailSurface(strength: number, tone: string, plate: string = "black"): string {
  const floor = toneOf(tone) === "dark" ? 72 : 68;
  return overlayPlateFill(Math.max(strength, floor), tone, plate);
}

export function overlayPanelSurface(plate: string): string {
  if (plate === "light") return "rgba(250, 247, 241, 0.985)";
  if (plate === "warm") return "rgba(24, 21, 19, 0.98)";
  return "rgba(0, 0, 0, 0.97)";
}

export function overlayCodeBlockBg(strength: number, tone: string): string {
  const r = clamp01(strength / 100);
  return toneOf(tone) === "light"
    ? `rgba(255, 248, 236, ${(0.42 + 0.46 * r).toFixed(3)})`
    : `rgba(58, 46, 34, ${(0.36 + 0.4 * r).toFixed(3)})`;
}

export function overlayCodeTextColor(tone: string): string {
  return toneOf(tone) === "light" ? "#0f172a" : "rgba(255, 255, 255, 0.96)";
}

export function overlayCodeSurfaceVars(tone: string, strength = 80): Record<string, string> {
  const t = toneOf(tone);
  return {
    "--movra-code-block-bg": overlayCodeBlockBg(strength, t),
    "--movra-code-block-border": overlayBorderColor(t),
    "--movra-code-text": overlayCodeTextColor(t),
    "--movra-inline-code-text": TONE[t].inlineCode,
    "--movra-highlight": TONE[t].highlight,
  };
}

export function overlayAccentColor(tone: string): string {
  return TONE[toneOf(tone)].accent;
}

export function overlayAccentBg(tone: string, alpha: number): string {
  return `rgba(${TONE[toneOf(tone)].accentBase}, ${alpha})`;
}

export function overlaySignalColor(_tone: string): string {
  return "#C6F42B";
}

export function overlayPrimaryButtonStyle(_tone: string): { background: string; color: string; borderColor: string } {
  return { background: "#C6F42B", color: "#101014", borderColor: "rgba(198, 244, 43, 0.9)" };
}
