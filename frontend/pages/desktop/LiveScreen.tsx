// What the live overlay window shows, and the workspace's "live" screen in a browser.
// Loaded on demand: the overlay's capture, answer engine and renderer stay out of the
// workspace window's first load.
import { lazy, Suspense } from "react";

const DesktopOverlay = lazy(() => import("../../overlay/DesktopOverlay").then((m) => ({ default: m.DesktopOverlay })));

export function LiveScreen() {
  return (
    <Suspense fallback={null}>
      <DesktopOverlay />
    </Suspense>
  );
}
