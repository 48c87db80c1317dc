import { useEffect, useState } from "react";
import { useUiStore } from "./uiStore";

/** A thin bar at the top of the page while list loads run. */
export function PendingBar() {
  const pending = useUiStore((s) => s.isPending);
  const [progress, setProgress] = useState<number | null>(null);

  useEffect(() => {
    if (pending) {
      setProgress((p) => p ?? 0);
      const timer = setInterval(() => {
        setProgress((p) => {
          const v = p ?? 0;
          if (v < 40) return v + 5;
          if (v < 70) return v + 2;
          if (v < 90) return Math.min(90, v + 0.5);
          return 90;
        });
      }, 150);
      return () => clearInterval(timer);
    }
    setProgress((p) => (p === null ? null : 100));
    const hide = setTimeout(() => setProgress(null), 300);
    return () => clearTimeout(hide);
  }, [pending]);

  if (progress === null) return null;
  return <div className="pending-bar" role="progressbar" aria-valuenow={Math.round(progress)} style={{ width: `${progress}%` }} />;
}
