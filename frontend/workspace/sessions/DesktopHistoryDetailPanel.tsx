import * as Dialog from "@radix-ui/react-dialog";
import { ArrowLeft, Clock, Download, ImageIcon, MessageSquareText, MessagesSquare, ScrollText, X } from "lucide-react";
import { useState } from "react";
import { Button, EmptyState, IconButton, PageHeader, Skeleton, toast } from "../../ui";
import { formatDateTime, formatSeconds } from "../formats";
import { useHistoryEntry } from "../hooks";
import { useCurrentUser } from "../session";
import { AnswerMarkdown } from "./AnswerMarkdown";
import { answerOf, orderedPairs } from "./sessionList";
import { exportSessionPdf } from "./sessionPdf";

export interface DesktopHistoryDetailPanelProps {
  sessionId: string;
  onBack(): void;
}

function Placeholder() {
  return (
    <div className="ws-screen" aria-label="Loading session" aria-busy="true" role="status">
      <Skeleton width={90} />
      <div style={{ height: 14 }} />
      <Skeleton width="40%" height={24} />
      <div style={{ height: 24 }} />
      <div className="ws-stats">
        {Array.from({ length: 3 }, (_, i) => (
          <div key={i} className="ws-stat">
            <Skeleton width="50%" />
            <Skeleton width="30%" height={24} />
          </div>
        ))}
      </div>
    </div>
  );
}

function Gallery({ shots }: { shots: string[] }) {
  const [open, setOpen] = useState<number | null>(null);
  return (
    <div className="ws-gallery">
      <div className="ws-gallery__title">Screenshots ({shots.length})</div>
      <div className="ws-gallery__grid">
        {shots.map((src, i) => (
          <button key={i} type="button" className="ws-gallery__thumb" onClick={() => setOpen(i)}>
            <img src={src} alt={`Screenshot ${i + 1}`} />
          </button>
        ))}
      </div>
      <Dialog.Root open={open !== null} onOpenChange={(o) => !o && setOpen(null)}>
        <Dialog.Portal>
          <Dialog.Overlay className="ui-backdrop" />
          <Dialog.Content className="ui-dialog ws-shot" aria-describedby={undefined}>
            <Dialog.Title className="ui-dialog__description">
              Screenshot {(open ?? 0) + 1} of {shots.length}
            </Dialog.Title>
            {open !== null && <img src={shots[open]} alt={`Screenshot ${open + 1}`} />}
            <Dialog.Close asChild>
              <IconButton className="ui-dialog__close" label="Close screenshot preview" icon={X} tip={false} />
            </Dialog.Close>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </div>
  );
}

export function DesktopHistoryDetailPanel({ sessionId, onBack }: DesktopHistoryDetailPanelProps) {
  const entry = useHistoryEntry(sessionId);
  const { user } = useCurrentUser();
  const [exporting, setExporting] = useState(false);
  const admin = user?.accountRole === "admin";
  const item = entry.data;
  if (!item || entry.isLoading) return <Placeholder />;

  const pairs = orderedPairs(item.qaRecords);
  const screenshotCount = pairs.reduce((n, p) => n + (p.screenshots?.length ?? 0), 0);

  const download = async () => {
    setExporting(true);
    try {
      await exportSessionPdf(item, admin);
      toast.success("Session PDF downloaded");
    } catch (e) {
      console.error("[history] PDF export failed:", e);
      toast.error("Could not generate PDF. Try again.");
    } finally {
      setExporting(false);
    }
  };

  return (
    <div className="ws-screen ws-detail">
      <button type="button" className="ws-backlink" onClick={onBack}>
        <ArrowLeft size={14} aria-hidden /> Sessions
      </button>
      <PageHeader
        title={item.company || "Interview session"}
        description={formatDateTime(item.createdAt)}
        actions={
          <Button
            variant="primary"
            icon={Download}
            busy={exporting}
            disabled={exporting || pairs.length === 0}
            onClick={() => void download()}
          >
            {exporting ? "Generating PDF…" : "Download PDF"}
          </Button>
        }
      />
      <div className="ws-stats">
        <div className="ws-stat">
          <div className="ws-stat__label">
            <Clock size={14} aria-hidden /> Duration
          </div>
          <div className="ws-stat__value">{formatSeconds(item.duration ?? 0)}</div>
        </div>
        <div className="ws-stat">
          <div className="ws-stat__label">
            <MessageSquareText size={14} aria-hidden /> AI answers
          </div>
          <div className="ws-stat__value">{item.aiResponsesCount ?? 0}</div>
        </div>
        <div className="ws-stat">
          <div className="ws-stat__label">
            <MessagesSquare size={14} aria-hidden /> Questions
          </div>
          <div className="ws-stat__value">{pairs.length}</div>
        </div>
        {admin && screenshotCount > 0 && (
          <div className="ws-stat">
            <div className="ws-stat__label">
              <ImageIcon size={14} aria-hidden /> Screenshots
            </div>
            <div className="ws-stat__value">{screenshotCount}</div>
          </div>
        )}
      </div>
      {item.customInstructions?.trim() && (
        <section className="ws-card">
          <h2 className="ws-card__title">
            <ScrollText size={15} aria-hidden /> Instructions used
          </h2>
          <p className="ws-prewrap">{item.customInstructions}</p>
        </section>
      )}
      <div className="ws-section-head">
        <h2 className="ws-section-title">Questions &amp; answers</h2>
        <span className="ws-muted">{pairs.length} items</span>
      </div>
      {pairs.length === 0 ? (
        <EmptyState icon={MessagesSquare} title="No questions saved" text="This session ended before any question was captured." />
      ) : (
        <ol className="ws-qa">
          {pairs.map((p, i) => (
            <li key={p.id ?? i} className="ws-card ws-qa__item">
              <div className="ws-qa__number">{i + 1}</div>
              <div className="ws-qa__body">
                <h3 className="ws-qa__question">{p.question}</h3>
                <AnswerMarkdown text={answerOf(p)} />
                {admin && (p.screenshots?.length ?? 0) > 0 && <Gallery shots={p.screenshots ?? []} />}
              </div>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
