import { Check, Inbox, PenLine } from "lucide-react";
import { Fragment, useState } from "react";
import { Badge, Banner, Button, EmptyState, TablePlaceholder } from "../../ui";
import { formatRelative } from "../formats";
import { ticketRef, type SupportRequest } from "./support";

export function RequestsTab({
  requests,
  error,
  onRetry,
  onWrite,
}: {
  requests: SupportRequest[] | null;
  error: string | null;
  onRetry(): void;
  onWrite(): void;
}) {
  const [openId, setOpenId] = useState<string | null>(null);
  if (error)
    return (
      <Banner
        tone="danger"
        action={
          <Button size="sm" onClick={onRetry}>
            Retry
          </Button>
        }
      >
        {error}
      </Banner>
    );
  if (requests === null) return <TablePlaceholder rows={4} label="Loading your requests" />;
  if (requests.length === 0)
    return (
      <EmptyState icon={Inbox} title="No requests yet" text="Messages and issue reports you send show up here with their status.">
        <Button variant="primary" icon={PenLine} onClick={onWrite}>
          Write to us
        </Button>
      </EmptyState>
    );
  return (
    <div className="ui-table-wrap">
      <table className="ui-table">
        <colgroup>
          <col />
          <col style={{ width: 100 }} />
          <col style={{ width: 110 }} />
          <col style={{ width: 110 }} />
        </colgroup>
        <thead>
          <tr>
            <th>Request</th>
            <th>Type</th>
            <th>Sent</th>
            <th>Status</th>
          </tr>
        </thead>
        <tbody>
          {requests.map((r) => (
            <Fragment key={r.id}>
              <tr data-clickable="true" data-active={openId === r.id} onClick={() => setOpenId(openId === r.id ? null : r.id)}>
                <td>
                  <div className="ui-cell-text">
                    <span className="ui-cell-title">{r.title || "Untitled"}</span>
                    <span className="ui-cell-sub">{ticketRef(r.id)}</span>
                  </div>
                </td>
                <td>
                  <Badge tone={r.type === "issue" ? "warning" : "info"}>{r.type === "issue" ? "Issue" : "Message"}</Badge>
                </td>
                <td className="ws-muted">{formatRelative(r.createdAt)}</td>
                <td>
                  {r.isResolved ? (
                    <Badge tone="success" icon={Check}>
                      Resolved
                    </Badge>
                  ) : (
                    <Badge>Open</Badge>
                  )}
                </td>
              </tr>
              {openId === r.id && (
                <tr>
                  <td colSpan={4}>
                    <pre className="ws-pre ws-pre--small">{r.content}</pre>
                  </td>
                </tr>
              )}
            </Fragment>
          ))}
        </tbody>
      </table>
    </div>
  );
}
