import { desktopBridge, type ResizeEdge } from "../../bridge/desktopBridge";

const EDGES: ResizeEdge[] = ["n", "s", "e", "w", "ne", "nw", "se", "sw"];

/** Eight invisible strips over the frameless window's edges that start a native resize. */
export function ResizeHandles() {
  return (
    <>
      {EDGES.map((edge) => (
        <div
          key={edge}
          className={`resize-handle resize-handle--${edge}`}
          data-movra-drag-region="false"
          aria-hidden
          onMouseDown={(e) => {
            if (e.button === 0) void desktopBridge.resize(edge);
          }}
        />
      ))}
    </>
  );
}
