import { Inbox, Send, UserRound, ListChecks } from "lucide-react";
import { useState } from "react";
import { Banner, Button, Field, TextArea, TextInput } from "../../ui";
import type { WorkspaceUser } from "../records";
import { EmailInsteadMenu } from "./EmailInsteadMenu";
import { SentConfirmation } from "./SentConfirmation";
import { MESSAGE_TOPICS, canSend } from "./helpArticles";
import { composeBody, type SupportRequest } from "./support";
import { useSupportSubmit } from "./useSupportSubmit";
import { SUPPORT_EMAIL } from "./supportSettings";

export function WriteTab({
  user,
  onSent,
  onViewRequests,
}: {
  user: WorkspaceUser | null;
  onSent(r: SupportRequest): void;
  onViewRequests(): void;
}) {
  const [topic, setTopic] = useState<string>("general");
  const [subject, setSubject] = useState("");
  const [message, setMessage] = useState("");
  const [replyTo, setReplyTo] = useState(user?.email ?? "");
  const { sending, error, sent, submit, again } = useSupportSubmit(onSent);

  const topicLabel = MESSAGE_TOPICS.find((t) => t.id === topic)?.label ?? "General";
  const mailSubject = `[Movra · ${topicLabel}] ${subject.trim() || "Message"}`;
  const body = composeBody(message, [
    ["Topic", topicLabel],
    ["Reply to", replyTo.trim() || user?.email || ""],
    ["User ID", user?.username ?? ""],
  ]);

  const send = async () => {
    if (canSend(subject, message)) await submit({ kind: "message", category: topic, title: subject, body, email: replyTo });
  };

  if (sent)
    return (
      <SentConfirmation
        title="Message sent"
        id={sent.id}
        replyTo={replyTo.trim()}
        onViewRequests={onViewRequests}
        onAnother={() => {
          setSubject("");
          setMessage("");
          again();
        }}
      />
    );

  return (
    <div className="ws-split">
      <form
        className="ws-split__main ws-card ws-form"
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <Field label="What's it about?">
          {(id) => (
            <select id={id} className="ui-select" value={topic} onChange={(e) => setTopic(e.target.value)}>
              {MESSAGE_TOPICS.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.label}
                </option>
              ))}
            </select>
          )}
        </Field>
        <Field label="Subject" required>
          {(id) => (
            <TextInput id={id} value={subject} maxLength={200} placeholder="A short summary" onChange={(e) => setSubject(e.target.value)} />
          )}
        </Field>
        <Field label="Message" required>
          {(id) => (
            <TextArea
              id={id}
              rows={7}
              value={message}
              placeholder="Tell us as much as you can — we'll take it from there."
              onChange={(e) => setMessage(e.target.value)}
            />
          )}
        </Field>
        <Field label="Reply to" hint="We'll answer at this address.">
          {(id) => (
            <TextInput id={id} type="email" value={replyTo} placeholder="you@example.com" onChange={(e) => setReplyTo(e.target.value)} />
          )}
        </Field>
        {error && <Banner tone="danger">{`${error} Use “Email instead” to reach us directly.`}</Banner>}
        <div className="ws-form__footer">
          <span className="ws-muted">Goes to our support inbox — no mail app needed.</span>
          <EmailInsteadMenu subject={mailSubject} body={body} />
          <Button type="submit" variant="primary" icon={Send} busy={sending} disabled={!canSend(subject, message) || sending}>
            Send message
          </Button>
        </div>
      </form>
      <aside className="ws-split__side">
        <section className="ws-card">
          <h3 className="ws-card__title">What happens next</h3>
          <ul className="ws-steps">
            <li>
              <Inbox size={16} aria-hidden />
              <div>
                <strong>It lands in our inbox</strong>
                <span>Saved instantly — no mail app needed.</span>
              </div>
            </li>
            <li>
              <UserRound size={16} aria-hidden />
              <div>
                <strong>A person replies</strong>
                <span>Usually within a few hours, by email.</span>
              </div>
            </li>
            <li>
              <ListChecks size={16} aria-hidden />
              <div>
                <strong>Track it here</strong>
                <span>Status shows under Your requests.</span>
              </div>
            </li>
          </ul>
          <p className="ws-muted">Prefer email? {SUPPORT_EMAIL}</p>
        </section>
      </aside>
    </div>
  );
}
