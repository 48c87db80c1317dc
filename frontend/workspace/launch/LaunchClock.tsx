import { useEffect, useState } from "react";
import { greeting } from "../formats";

/** Local hour and minute, re-read every 15 s so it turns with the minute. */
export function LaunchClock({ firstName }: { firstName?: string }) {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 15_000);
    return () => clearInterval(timer);
  }, []);
  const parts = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" }).formatToParts(now);
  const time = parts
    .filter((p) => p.type !== "dayPeriod")
    .map((p) => p.value)
    .join("")
    .trim();
  const period = parts.find((p) => p.type === "dayPeriod")?.value;
  const date = now.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" });
  return (
    <div className="ws-clock">
      <div className="ws-clock__time">
        {time}
        {period && <span className="ws-clock__period">{period}</span>}
      </div>
      <div className="ws-clock__date">{date}</div>
      <div className="ws-clock__greeting" data-testid="workspace-user">
        {firstName ? `${greeting(now)}, ${firstName}` : greeting(now)}
      </div>
    </div>
  );
}
