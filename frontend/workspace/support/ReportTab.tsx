import { Bug } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { Banner, Button, Field, TextArea, TextInput, Toggle } from "../../ui";
import { formatRelative } from "../formats";
import { useHistory } from "../hooks";
import { recordKey, type WorkspaceUser } from "../records";
import { EmailInsteadMenu } from "./EmailInsteadMenu";
import { SentConfirmation } from "./SentConfirmation";
import { IMPACT_LEVELS, ISSUE_AREAS, canSend } from "./helpArticles";
import { collectDiagnostics, composeBody, formatDiagnostics, type Diagnostics, type SupportRequest } from "./support";
import { useSupportSubmit } from "./useSupportSubmit";
import { newestFirst } from "../assistants/contextForm";

function Chips<T extends string>({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: ReadonlyArray<{ id: T; label: string }>;
  value: T;
  onChange(v: T): void;
}) {
  return (
    <div className="ws-chips" role="radiogroup" aria-label={label}>
      {options.map((o) => (
        <button
          key={o.id}
          type="button"
          role="radio"
          aria-checked={o.id === value}
          className="ws-chip"
          data-on={o.id === value}
          onClick={() => onChange(o.id)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function ReportTab({
  user,
  onSent,
  onViewRequests,
}: {
  user: WorkspaceUser | null;
  onSent(r: SupportRequest): void;
  onViewRequests(): void;
}) {
  const history = useHistory();
  const [area, setArea] = useState<string>("overlay");
  const [impact, setImpact] = useState<string>("major");
  const [title, setTitle] = useState("");
  const [details, setDetails] = useState("");
  const [sessionId, setSessionId] = useState("");
  const [attach, setAttach] = useState(true);
  const [preview, setPreview] = useState(false);
  const [diagnostics, setDiagnostics] = useState<Diagnostics>([]);
  const { sending, error, sent, submit: send, again } = useSupportSubmit(onSent);

  const userId = user?.username || user?.id || "unknown";
  useEffect(() => {
    let live = true;
    void collectDiagnostics([["User ID", userId]]).then((d) => live && setDiagnostics(d));
    return () => {
      live = false;
    };
  }, [userId]);

  const sessions = useMemo(() => newestFirst(history.data).slice(0, 15), [history.data]);
  const session = sessions.find((h) => recordKey(h) === sessionId);
  const areaLabel = ISSUE_AREAS.find((a) => a.id === area)?.label ?? "";
  const impactLabel = IMPACT_LEVELS.find((i) => i.id === impact)?.label ?? "";
  const mailSubject = `[Movra Issue · ${impactLabel}] ${title.trim() || areaLabel}`;
  const body = composeBody(
    details,
    [
      ["Area", areaLabel],
      ["Impact", impactLabel],
      ["Session", session ? `${session.company || "Session"} · ${session.createdAt ?? ""} · ${recordKey(session)}` : ""],
      ["Reply to", user?.email ?? ""],
    ],
    attach ? diagnostics : undefined,
  );

  const submit = async () => {
    if (!canSend(title, details)) return;
    const version = diagnostics.find(([l]) => l === "App version")?.[1] ?? null;
    await send({ kind: "issue", category: `${area}:${impact}`, title, body, email: user?.email ?? null, appVersion: version });
  };

  if (sent)
    return (
      <SentConfirmation
        title="Issue reported — thank you"
        id={sent.id}
        replyTo={user?.email ?? ""}
        onViewRequests={onViewRequests}
        onAnother={() => {
          setTitle("");
          setDetails("");
          again();
        }}
      />
    );

  return (
    <form
      className="ws-card ws-form ws-form--wide"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <Field label="Where's the problem?">
        {() => <Chips label="Where's the problem?" options={ISSUE_AREAS} value={area} onChange={setArea} />}
      </Field>
      <Field label="How much does it affect you?">
        {() => <Chips label="How much does it affect you?" options={IMPACT_LEVELS} value={impact} onChange={setImpact} />}
      </Field>
      <Field label="What went wrong?" required>
        {(id) => (
          <TextInput
            id={id}
            value={title}
            maxLength={200}
            placeholder="e.g. Overlay froze after the second question"
            onChange={(e) => setTitle(e.target.value)}
          />
        )}
      </Field>
      <Field label="Details" required hint="What did you expect, what happened instead, and the steps to make it happen again.">
        {(id) => (
          <TextArea
            id={id}
            rows={6}
            value={details}
            placeholder={"1. Went live with my assistant\n2. Asked for an answer\n3. …\n\nExpected: …\nActual: …"}
            onChange={(e) => setDetails(e.target.value)}
          />
        )}
      </Field>
      <Field label="Related session" hint="Optional — helps us find the exact transcript.">
        {(id) => (
          <select
            id={id}
            className="ui-select"
            value={sessionId}
            disabled={sessions.length === 0}
            onChange={(e) => setSessionId(e.target.value)}
          >
            <option value="">{sessions.length === 0 ? "No sessions yet" : "None"}</option>
            {sessions.map((h) => (
              <option key={recordKey(h)} value={recordKey(h)}>
                {h.company || "Session"} · {formatRelative(h.createdAt)}
              </option>
            ))}
          </select>
        )}
      </Field>
      <div className="ws-attach">
        <div className="ws-attach__text">
          <strong>Attach diagnostics</strong>
          <span className="ws-muted">App version, platform and time zone. No transcripts or personal content.</span>
        </div>
        <Button size="sm" variant="ghost" onClick={() => setPreview((p) => !p)}>
          {preview ? "Hide" : "Preview"}
        </Button>
        <Toggle checked={attach} onChange={setAttach} label="Attach diagnostics" />
      </div>
      {preview && <pre className="ws-pre ws-pre--small">{formatDiagnostics(diagnostics)}</pre>}
      {error && <Banner tone="danger">{`${error} Use “Email instead” to reach us directly.`}</Banner>}
      <div className="ws-form__footer">
        <span className="ws-muted">Reports with diagnostics get fixed fastest.</span>
        <EmailInsteadMenu subject={mailSubject} body={body} />
        <Button type="submit" variant="primary" icon={Bug} busy={sending} disabled={!canSend(title, details) || sending}>
          Submit report
        </Button>
      </div>
    </form>
  );
}
