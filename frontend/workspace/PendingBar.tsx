import { useEffect, useState } from "react";
import { useUiStore } from "./uiStore";

/** A thin bar at the top of the page while list loads run. */
export function PendingBar() {
  const pending = useUiStore((s) => s.isPending);
  const [progress, setProgress] = useState<number | null>(null);

  useEffect(() => {
    if (pending) {
      const timer = setInterval(() => {
        setProgress((p) => {
          const v = p ?? 0;
          if (v < 40) return v + 5;
          if (v < 70) return v + 2;
          if (v < 90) return Math.min(90, v + 0.5);
          return 90;
        });
      }, 150);
      return () => {
        clearInterval(timer);
        // Work that ends before the first step still shows the bar full before it goes.
        setProgress((p) => p ?? 0);
      };
    }
    const hide = setTimeout(() => setProgress(null), 300);
    return () => clearTimeout(hide);
  }, [pending]);

  // While work is pending the bar grows from 0; once it is done it stands full until hidden.
  const width = pending ? (progress ?? 0) : progress === null ? null : 100;
  if (width === null) return null;
  return <div className="pending-bar" role="progressbar" aria-valuenow={Math.round(width)} style={{ width: `${width}%` }} />;
}
