import { Activity, BarChart3, Clock, Flame, MessageSquareText, Trophy } from "lucide-react";
import { useMemo } from "react";
import { Avatar, EmptyState, Meter, PageHeader, Skeleton } from "../../ui";
import { formatSeconds } from "../formats";
import { useHistory } from "../hooks";
import { recordKey } from "../records";
import { SessionsTabs } from "./SessionsTabs";
import { barPercent, computeInsights, formatPerSession, INSIGHT_DAYS } from "./insights";

function Stat({
  icon: Icon,
  label,
  value,
  line,
  children,
}: {
  icon: typeof Clock;
  label: string;
  value: string;
  line: string;
  children?: React.ReactNode;
}) {
  return (
    <div className="ws-stat">
      <div className="ws-stat__label">
        <Icon size={14} aria-hidden />
        {label}
      </div>
      <div className="ws-stat__value">{value}</div>
      <div className="ws-stat__line">{line}</div>
      {children}
    </div>
  );
}

export function DesktopInsightsPanel({ onBack }: { onBack(): void }) {
  const history = useHistory();
  const r = useMemo(() => computeInsights(history.data), [history.data]);
  const loading = history.isLoading && history.data.length === 0;
  const maxCount = Math.max(1, ...r.days.map((d) => d.count));
  const topMax = Math.max(1, ...r.top.map((h) => h.aiResponsesCount ?? 0));

  return (
    <div className="ws-screen">
      <PageHeader title="Sessions" description="Volume, time live and how much the assistant is helping." />
      <SessionsTabs value="insights" onChange={(v) => v === "sessions" && onBack()} count={history.data.length} />
      <div className="ws-tab-body">
        {loading ? (
          <div className="ws-stats" aria-label="Loading insights" aria-busy="true">
            {Array.from({ length: 4 }, (_, i) => (
              <div key={i} className="ws-stat">
                <Skeleton width="50%" />
                <Skeleton width="40%" height={26} />
              </div>
            ))}
          </div>
        ) : (
          <>
            <div className="ws-stats">
              <Stat icon={BarChart3} label="Sessions" value={String(r.count)} line={`${r.activeDays} active days · last 14d`} />
              <Stat
                icon={Clock}
                label="Time live"
                value={formatSeconds(r.totalSeconds)}
                line={`${formatSeconds(r.averageSeconds)} average`}
              />
              <Stat
                icon={MessageSquareText}
                label="AI answers"
                value={String(r.totalAnswers)}
                line={`${formatPerSession(r.totalAnswers, r.count)} per session`}
              />
              <Stat
                icon={Flame}
                label="Consistency"
                value={`${r.consistency}%`}
                line={r.activeDays >= 4 ? "Strong momentum" : "Practice a few more days"}
              >
                <Meter value={r.activeDays} max={INSIGHT_DAYS} accent label="Active days" />
              </Stat>
            </div>
            <div className="ws-insights">
              <section className="ws-card">
                <header className="ws-card__head">
                  <h2 className="ws-card__title">
                    <Activity size={15} aria-hidden /> Activity
                  </h2>
                  <span className="ws-muted">Last 14 days</span>
                </header>
                <div className="ws-chart" role="img" aria-label="Sessions per day, last 14 days">
                  {r.days.map((d, i) => {
                    const pct = barPercent(d.count, maxCount);
                    const today = i === r.days.length - 1;
                    return (
                      <div key={d.key} className="ws-chart__col" title={`${d.label} · ${d.minutes}m: ${d.count}`}>
                        <div className="ws-chart__track">
                          <div
                            className={
                              today && d.count > 0
                                ? "ws-chart__bar ws-chart__bar--accent"
                                : d.count > 0
                                  ? "ws-chart__bar"
                                  : "ws-chart__bar ws-chart__bar--zero"
                            }
                            style={{ height: pct === null ? 3 : `${pct}%` }}
                          />
                        </div>
                        <span className="ws-chart__letter">{d.letter}</span>
                      </div>
                    );
                  })}
                </div>
              </section>
              <section className="ws-card">
                <header className="ws-card__head">
                  <h2 className="ws-card__title">
                    <Trophy size={15} aria-hidden /> Most assisted sessions
                  </h2>
                </header>
                {r.top.length === 0 ? (
                  <EmptyState
                    icon={Trophy}
                    title={history.isLoading ? "Loading…" : "Nothing yet"}
                    text="Launch a session to build insights."
                  />
                ) : (
                  <ul className="ws-top">
                    {r.top.map((h, i) => (
                      <li key={recordKey(h) || i} className="ws-top__row">
                        <Avatar name={h.company || "Session"} size={28} />
                        <div className="ws-top__text">
                          <div className="ws-top__line">
                            <span className="ui-cell-title">{h.company || "Session"}</span>
                            <span className="ws-muted">{h.aiResponsesCount ?? 0}</span>
                          </div>
                          <Meter value={h.aiResponsesCount ?? 0} max={topMax} accent={i === 0} />
                        </div>
                      </li>
                    ))}
                  </ul>
                )}
              </section>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
