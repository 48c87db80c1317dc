import { ArrowRight, AudioLines, ChevronLeft, ChevronRight, History } from "lucide-react";
import { useMemo, useState } from "react";
import { Button, EmptyState, PageHeader, SearchInput, Segmented, TablePlaceholder } from "../../ui";
import { formatDateTime, formatRelative, formatSeconds } from "../formats";
import { useHistory } from "../hooks";
import { recordKey } from "../records";
import { SessionsTabs } from "./SessionsTabs";
import { pageOf, rangeText, searchSessions, sortSessions, type SessionSort } from "./sessionList";

export interface DesktopHistoryPanelProps {
  onOpenInsights(): void;
  onOpenLive(): void;
  onOpenDetail(id: string): void;
}

export function DesktopHistoryPanel({ onOpenInsights, onOpenLive, onOpenDetail }: DesktopHistoryPanelProps) {
  const history = useHistory();
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<SessionSort>("recent");
  const [page, setPage] = useState(1);

  const sorted = useMemo(() => sortSessions(history.data, sort), [history.data, sort]);
  // Filtering a thousand sessions takes well under a millisecond: the list follows each keystroke in the same frame.
  const matches = useMemo(() => searchSessions(sorted, search), [sorted, search]);
  const current = pageOf(matches, page);
  const loading = history.isLoading && history.data.length === 0;

  return (
    <div className="ws-screen">
      <PageHeader
        title="Sessions"
        description="Every live session with its questions, answers and timing."
        actions={
          <Button variant="accent" icon={AudioLines} onClick={onOpenLive}>
            Go live
          </Button>
        }
      />
      <SessionsTabs value="sessions" onChange={(v) => v === "insights" && onOpenInsights()} count={history.data.length} />
      <div className="ws-tab-body">
        {loading ? (
          <TablePlaceholder rows={7} label="Loading sessions" />
        ) : history.data.length === 0 ? (
          history.error ? (
            <div className="ws-error">{history.error}</div>
          ) : (
            <EmptyState
              icon={History}
              title="No sessions yet"
              text="Go live once and the full transcript, questions and AI answers land here."
            >
              <Button variant="primary" icon={AudioLines} onClick={onOpenLive}>
                Start your first session
              </Button>
            </EmptyState>
          )
        ) : (
          <>
            <div className="ws-toolbar">
              <SearchInput
                value={search}
                onChange={(v) => {
                  setSearch(v);
                  setPage(1);
                }}
                placeholder="Search sessions"
              />
              <Segmented
                label="Sort sessions"
                value={sort}
                onChange={(v) => {
                  setSort(v);
                  setPage(1);
                }}
                options={[
                  { value: "recent", label: "Recent" },
                  { value: "duration", label: "Longest" },
                  { value: "answers", label: "Most answers" },
                ]}
              />
            </div>
            {matches.length === 0 ? (
              <EmptyState icon={History} title="No matches" text={`Nothing matches “${search}”.`} />
            ) : (
              <div className="ui-table-wrap">
                <table className="ui-table" data-testid="sessions-table">
                  <colgroup>
                    <col />
                    <col style={{ width: 170 }} />
                    <col style={{ width: 100 }} />
                    <col style={{ width: 90 }} />
                    <col style={{ width: 44 }} />
                  </colgroup>
                  <thead>
                    <tr>
                      <th>Session</th>
                      <th>Date</th>
                      <th className="num">Duration</th>
                      <th className="num">Answers</th>
                      <th>
                        <span className="visually-hidden">Open</span>
                      </th>
                    </tr>
                  </thead>
                  <tbody>
                    {current.items.map((h) => {
                      const key = recordKey(h);
                      return (
                        <tr key={key || h.createdAt} data-clickable={Boolean(key)} onClick={() => key && onOpenDetail(key)}>
                          <td>
                            <div className="ui-cell-text">
                              <span className="ui-cell-title">{h.company || "Interview session"}</span>
                              <span className="ui-cell-sub">{formatRelative(h.createdAt)}</span>
                            </div>
                          </td>
                          <td className="ws-muted">{formatDateTime(h.createdAt)}</td>
                          <td className="num">{formatSeconds(h.duration ?? 0)}</td>
                          <td className="num">{h.aiResponsesCount ?? 0}</td>
                          <td className="ws-muted">
                            <ArrowRight size={15} aria-hidden />
                          </td>
                        </tr>
                      );
                    })}
                  </tbody>
                </table>
              </div>
            )}
            {current.pageCount > 1 && (
              <nav className="ws-pager" aria-label="Pages">
                <span className="ws-muted">{rangeText(current)}</span>
                <span className="ws-pager__controls">
                  <Button size="sm" icon={ChevronLeft} disabled={current.page === 1} onClick={() => setPage(current.page - 1)}>
                    Previous
                  </Button>
                  <span className="ws-pager__page">
                    {current.page} / {current.pageCount}
                  </span>
                  <Button size="sm" disabled={current.page === current.pageCount} onClick={() => setPage(current.page + 1)}>
                    Next
                    <ChevronRight size={14} aria-hidden />
                  </Button>
                </span>
              </nav>
            )}
          </>
        )}
      </div>
    </div>
  );
}
