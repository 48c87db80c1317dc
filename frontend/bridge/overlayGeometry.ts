// Pure geometry of the live overlay window. The host speaks physical pixels for what it
// reports (monitor, outer size and position) and logical pixels for most of what it is
// told, so every conversion happens here, away from the host calls.

import type { MonitorInfo, PhysicalPosition, PhysicalSize } from "./host";

export type OverlayMode = "stealth" | "coding" | "full";

/** Logical pixels, keyed by the overlay store's mode. */
export const OVERLAY_MODE_SIZES: Readonly<Record<OverlayMode, { width: number; height: number }>> = {
  stealth: { width: 380, height: 64 },
  coding: { width: 600, height: 420 },
  full: { width: 1040, height: 560 },
};

export function isOverlayMode(value: unknown): value is OverlayMode {
  return typeof value === "string" && Object.hasOwn(OVERLAY_MODE_SIZES, value);
}

/** Distance kept from the work area's edge when snapping, logical pixels. */
export const SNAP_MARGIN = 12;
/** A new overlay never starts closer than this to the work area's top-left corner. */
export const MIN_CREATION_OFFSET = 16;

/** What a work area falls back to when the monitor tells nothing usable. */
export const FALLBACK_WORK_AREA = { width: 1440, height: 900 } as const;

/** The usable part of a monitor (screen minus taskbar) in logical pixels, with its scale. */
export interface WorkArea {
  scale: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Logical pixels. */
export interface OverlayBounds {
  width: number;
  height: number;
  x: number;
  y: number;
}

export type SnapEdge = "left" | "right" | "top" | "bottom";

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

export function workAreaFromMonitor(monitor: MonitorInfo | null | undefined): WorkArea {
  // A zero or missing scale would divide the area into infinities; 1 is what the
  // host means when it has no better answer.
  const reported = monitor?.scaleFactor;
  const scale = finite(reported) && reported > 0 ? reported : 1;
  const area = monitor?.workArea;
  if (!area || !finite(area.x) || !finite(area.y) || !finite(area.width) || !finite(area.height) || area.width <= 0 || area.height <= 0) {
    return { scale, x: 0, y: 0, ...FALLBACK_WORK_AREA };
  }
  return { scale, x: area.x / scale, y: area.y / scale, width: area.width / scale, height: area.height / scale };
}

/** Where a new overlay of the given logical size goes: centred, but never hugging the corner. */
export function creationPosition(area: WorkArea, size = OVERLAY_MODE_SIZES.full): { x: number; y: number } {
  return {
    x: area.x + Math.max(MIN_CREATION_OFFSET, (area.width - size.width) / 2),
    y: area.y + Math.max(MIN_CREATION_OFFSET, (area.height - size.height) / 2),
  };
}

/**
 * Logical position for the overlay snapped to an edge. Each edge moves one coordinate
 * only; any other value centres both. Without a known position the untouched
 * coordinate comes from the centred position.
 */
export function snapPosition(
  area: WorkArea,
  outerSize: PhysicalSize,
  outerPosition: PhysicalPosition | null,
  edge: unknown,
): { x: number; y: number } {
  const w = outerSize.width / area.scale;
  const h = outerSize.height / area.scale;
  const centreX = area.x + (area.width - w) / 2;
  const centreY = area.y + (area.height - h) / 2;
  let x = outerPosition ? outerPosition.x / area.scale : centreX;
  let y = outerPosition ? outerPosition.y / area.scale : centreY;
  switch (edge) {
    case "left":
      x = area.x + SNAP_MARGIN;
      break;
    case "right":
      x = area.x + area.width - w - SNAP_MARGIN;
      break;
    case "top":
      y = area.y + SNAP_MARGIN;
      break;
    case "bottom":
      y = area.y + area.height - h - SNAP_MARGIN;
      break;
    default:
      x = centreX;
      y = centreY;
  }
  return { x: Math.round(x), y: Math.round(y) };
}

/** The overlay's current bounds in logical pixels, or null when either reading is missing. */
export function snapshotBounds(
  scale: number,
  outerSize: PhysicalSize | null,
  outerPosition: PhysicalPosition | null,
): OverlayBounds | null {
  if (!outerSize || !outerPosition) return null;
  const values = [outerSize.width, outerSize.height, outerPosition.x, outerPosition.y];
  if (!values.every(finite) || !finite(scale) || scale <= 0) return null;
  return {
    width: outerSize.width / scale,
    height: outerSize.height / scale,
    x: outerPosition.x / scale,
    y: outerPosition.y / scale,
  };
}

/** What restoring does: the saved size and position, or the full size where it stands. */
export function restoreTarget(saved: OverlayBounds | null): {
  size: { width: number; height: number };
  position: { x: number; y: number } | null;
} {
  if (!saved) return { size: { ...OVERLAY_MODE_SIZES.full }, position: null };
  return { size: { width: saved.width, height: saved.height }, position: { x: saved.x, y: saved.y } };
}

/**
 * Physical target of a nudge, or null when there is nothing to do: no movement, or an
 * offset that is not a finite number (which would otherwise send the window to NaN).
 */
export function nudgeTarget(position: PhysicalPosition, dx: number, dy: number): { x: number; y: number } | null {
  if (!isNudge(dx, dy) || !finite(position.x) || !finite(position.y)) return null;
  return { x: Math.round(position.x + dx), y: Math.round(position.y + dy) };
}

/** Whether the offsets move anything at all. */
export function isNudge(dx: unknown, dy: unknown): boolean {
  return finite(dx) && finite(dy) && (dx !== 0 || dy !== 0);
}
