import { CheckCircle2, ListChecks, PenLine } from "lucide-react";
import { Button } from "../../ui";
import { ticketRef } from "./support";

export function SentConfirmation({
  title,
  id,
  replyTo,
  onViewRequests,
  onAnother,
}: {
  title: string;
  id: string;
  replyTo: string;
  onViewRequests(): void;
  onAnother(): void;
}) {
  return (
    <div className="ws-sent" role="status">
      <CheckCircle2 size={36} aria-hidden />
      <h3>{title}</h3>
      <p>
        Reference <strong>{ticketRef(id)}</strong>. We'll reply to {replyTo || "your account email"}.
      </p>
      <div className="ui-empty__actions">
        <Button icon={ListChecks} onClick={onViewRequests}>
          View your requests
        </Button>
        <Button variant="primary" icon={PenLine} onClick={onAnother}>
          Send another
        </Button>
      </div>
    </div>
  );
}
