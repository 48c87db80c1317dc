// The overlay's own resize handles: the window has no frame, and the transparent page
// would let the pointer through where nothing is painted.

import { useEffect, useRef } from "react";
import { currentWindow, isHost } from "../../bridge/host";

export type ResizeEdgeName = "n" | "s" | "w" | "e" | "nw" | "ne" | "sw" | "se";
export interface Bounds {
  width: number;
  height: number;
  x: number;
  y: number;
}

export const MIN_WIDTH = 480;
export const MIN_HEIGHT = 320;
const EDGES: ResizeEdgeName[] = ["n", "s", "w", "e", "nw", "ne", "sw", "se"];

/** The bounds after dragging `edge` by (dx, dy) from `start`; the opposite edge stays put. */
export function resizeBounds(edge: ResizeEdgeName, start: Bounds, dx: number, dy: number): Bounds {
  let { width, height, x, y } = start;
  if (edge.includes("e")) width += dx;
  if (edge.includes("w")) {
    width -= dx;
    x += dx;
  }
  if (edge.includes("s")) height += dy;
  if (edge.includes("n")) {
    height -= dy;
    y += dy;
  }
  if (width < MIN_WIDTH) {
    width = MIN_WIDTH;
    if (edge.includes("w")) x = start.x + start.width - MIN_WIDTH;
  }
  if (height < MIN_HEIGHT) {
    height = MIN_HEIGHT;
    if (edge.includes("n")) y = start.y + start.height - MIN_HEIGHT;
  }
  return { width: Math.round(width), height: Math.round(height), x: Math.round(x), y: Math.round(y) };
}

/** The window's bounds in logical pixels. */
async function readBounds(): Promise<Bounds | null> {
  try {
    const win = currentWindow();
    const [size, position, scale] = await Promise.all([win.outerSize(), win.outerPosition(), win.scaleFactor()]);
    const s = Number.isFinite(scale) && scale > 0 ? scale : 1;
    return { width: size.width / s, height: size.height / s, x: position.x / s, y: position.y / s };
  } catch {
    return null;
  }
}

export function ResizeHandles() {
  const drag = useRef<{
    edge: ResizeEdgeName;
    startX: number;
    startY: number;
    start: Bounds | null;
    latest: Bounds | null;
    frame: number;
  } | null>(null);

  useEffect(
    () => () => {
      if (drag.current?.frame) cancelAnimationFrame(drag.current.frame);
    },
    [],
  );

  if (!isHost()) return null;

  type Drag = NonNullable<typeof drag.current>;
  const apply = (d: Drag) => {
    d.frame = 0;
    const b = d.latest;
    if (!b) return;
    const win = currentWindow();
    void win.setSize(b.width, b.height).catch(() => {});
    void win.setPosition(b.x, b.y).catch(() => {});
  };

  return (
    <>
      {EDGES.map((edge) => (
        <div
          key={edge}
          className={`ov-resize ov-resize--${edge}`}
          data-resize-handle={edge}
          role="separator"
          aria-label={`Resize ${edge}`}
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            e.currentTarget.setPointerCapture(e.pointerId);
            const d = { edge, startX: e.screenX, startY: e.screenY, start: null as Bounds | null, latest: null as Bounds | null, frame: 0 };
            drag.current = d;
            // Read now: the window may have been moved or snapped since it opened.
            void readBounds().then((b) => {
              if (drag.current === d) d.start = b;
            });
          }}
          onPointerMove={(e) => {
            const d = drag.current;
            if (!d?.start) return;
            d.latest = resizeBounds(d.edge, d.start, e.screenX - d.startX, e.screenY - d.startY);
            if (!d.frame) d.frame = requestAnimationFrame(() => apply(d));
          }}
          onPointerUp={() => {
            const d = drag.current;
            drag.current = null;
            // The last move may still wait for its frame.
            if (d?.frame) {
              cancelAnimationFrame(d.frame);
              apply(d);
            }
          }}
          onPointerCancel={() => {
            drag.current = null;
          }}
        >
          <span className="ov-resize__mark" aria-hidden />
        </div>
      ))}
    </>
  );
}
