import { AudioLines, Bot, ChevronRight, History, Loader2, Plus, Rocket, Sparkles, Zap, type LucideIcon } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Avatar, Button, EmptyState, Skeleton, TabBar } from "../../ui";
import { formatRelative, formatSeconds } from "../formats";
import { useDocuments, useHistory, useMeetings } from "../hooks";
import { recordKey, type MeetingRecord } from "../records";
import { saveAssistant } from "../store";
import { AssistantModal } from "../assistants/AssistantModal";
import {
  assistantContextLabel,
  assistantIdOf,
  buildDefaultInterviewSessionName,
  contextFromDocument,
  defaultDocument,
  EMPTY_CONTEXT_FORM,
  formFromAssistant,
  isFormComplete,
  isSameForm,
  newestFirst,
  type AssistantIntent,
  type ContextForm,
} from "../assistants/contextForm";
import { AssistantPicker } from "./AssistantPicker";
import { LaunchClock } from "./LaunchClock";

export interface LaunchRequest {
  sessionName: string;
  resumeText: string;
  notes: string;
  projectContext: string;
}

export interface DesktopLaunchPanelProps {
  firstName?: string;
  initialAssistantId?: string | null;
  launching: boolean;
  onLaunch(request: LaunchRequest): void;
  onOpenHistory(): void;
  onOpenSession(id: string): void;
  onOpenAssistants(): void;
  onNewAssistant(): void;
}

const RECENT = 6;

export function launchRequestOf(form: ContextForm): LaunchRequest {
  return {
    sessionName: form.company.trim() || "Session",
    resumeText: form.resumeText.trim(),
    notes: form.notes.trim(),
    projectContext: form.projectContext.trim(),
  };
}

function Tile({
  icon: Icon,
  title,
  sub,
  busy,
  disabled,
  onClick,
  accent,
}: {
  icon: LucideIcon;
  title: string;
  sub: string;
  busy?: boolean;
  disabled?: boolean;
  accent?: boolean;
  onClick(): void;
}) {
  return (
    <button type="button" className={accent ? "ws-tile ws-tile--accent" : "ws-tile"} disabled={disabled} onClick={onClick}>
      <span className="ws-tile__icon">
        {busy ? <Loader2 className="ui-spinner" size={20} aria-hidden /> : <Icon size={20} aria-hidden />}
      </span>
      <span className="ws-tile__title">{title}</span>
      <span className="ws-tile__sub">{sub}</span>
      <ChevronRight className="ws-tile__arrow" size={16} aria-hidden />
    </button>
  );
}

function RowsPlaceholder() {
  return (
    <ul className="ws-list" aria-busy="true">
      {Array.from({ length: 4 }, (_, i) => (
        <li key={i} className="ws-list__row">
          <Skeleton width={32} height={32} />
          <span className="ws-list__text">
            <Skeleton width="40%" height={13} />
            <Skeleton width="25%" height={10} />
          </span>
        </li>
      ))}
    </ul>
  );
}

export function DesktopLaunchPanel(props: DesktopLaunchPanelProps) {
  const { firstName, initialAssistantId, launching, onLaunch } = props;
  const meetings = useMeetings();
  const history = useHistory();
  const documents = useDocuments();

  const [form, setForm] = useState<ContextForm>(EMPTY_CONTEXT_FORM);
  const [selected, setSelected] = useState<MeetingRecord | null>(null);
  const [baseline, setBaseline] = useState<ContextForm>(EMPTY_CONTEXT_FORM);
  const [dialog, setDialog] = useState<AssistantIntent | null>(null);
  const [picker, setPicker] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [tab, setTab] = useState<"sessions" | "assistants">("sessions");
  const [initialDone, setInitialDone] = useState(false);

  const assistants = useMemo(() => newestFirst(meetings.data), [meetings.data]);
  const recent = useMemo(() => newestFirst(history.data).slice(0, RECENT), [history.data]);

  const openAssistant = (meeting: MeetingRecord) => {
    const next = formFromAssistant(meeting, documents.data);
    setForm(next);
    setBaseline(next);
    setSelected(meeting);
    setPicker(false);
    setError(null);
    setDialog("launch-saved");
  };

  const openInstant = () => {
    setError(null);
    setSelected(null);
    const base = { ...EMPTY_CONTEXT_FORM, company: buildDefaultInterviewSessionName() };
    setForm({ ...base, ...contextFromDocument(defaultDocument(documents.data), base) });
    setDialog("launch-instant");
  };

  // The shell names an assistant to open (the palette's and the Assistants screen's "Go live"),
  // once per mount, as soon as the assistants are there.
  if (!initialDone && initialAssistantId) {
    const found = meetings.data.find((m) => assistantIdOf(m) === initialAssistantId);
    if (found) {
      setInitialDone(true);
      openAssistant(found);
    }
  }

  const instant = useRef(openInstant);
  useEffect(() => {
    instant.current = openInstant;
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Enter" && (e.ctrlKey || e.metaKey) && !dialog && !picker) {
        e.preventDefault();
        instant.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [dialog, picker]);

  const dirty = selected !== null && !isSameForm(form, baseline);

  const launch = (f: ContextForm) => {
    setDialog(null);
    setPicker(false);
    onLaunch(launchRequestOf(f));
  };

  const saveAndLaunch = async (asNew: boolean) => {
    if (!isFormComplete(form) || saving) return;
    setSaving(true);
    setError(null);
    try {
      await saveAssistant(form, asNew || !selected ? null : assistantIdOf(selected));
      setSaving(false);
      launch(form);
    } catch (e) {
      setSaving(false);
      setError(e instanceof Error && e.message ? e.message : "Failed to save assistant");
    }
  };

  const primary = () => (dirty ? void saveAndLaunch(false) : launch(form));
  const secondary = () => (selected ? launch(form) : void saveAndLaunch(true));

  const loadingList = (loading: boolean, count: number) => loading && count === 0;

  return (
    <div className="ws-screen ws-home">
      <LaunchClock firstName={firstName} />
      <div className="ws-tiles">
        <Tile
          icon={Rocket}
          accent
          title="Launch assistant"
          sub={assistants.length ? `${assistants.length} saved` : "Create one"}
          busy={launching && selected !== null}
          disabled={launching}
          onClick={() => (assistants.length ? setPicker(true) : props.onNewAssistant())}
        />
        <Tile
          icon={Zap}
          title="Instant session"
          sub="Start fresh"
          busy={launching && selected === null}
          disabled={launching}
          onClick={openInstant}
        />
        <Tile icon={Sparkles} title="New assistant" sub="Save a setup" onClick={props.onNewAssistant} />
      </div>

      <section className="ws-card ws-home__lists">
        <TabBar
          label="Recent activity"
          value={tab}
          onChange={setTab}
          items={[
            { value: "sessions", label: "Recent sessions", count: history.data.length },
            { value: "assistants", label: "Saved assistants", count: meetings.data.length },
          ]}
          trailing={
            <Button size="sm" variant="ghost" onClick={tab === "sessions" ? props.onOpenHistory : props.onOpenAssistants}>
              View all
            </Button>
          }
        />
        {tab === "sessions" ? (
          loadingList(history.isLoading, history.data.length) ? (
            <RowsPlaceholder />
          ) : recent.length === 0 ? (
            <div className="ws-list__empty">
              <EmptyState icon={History} title="No sessions yet" text="Your sessions show up here with every question and answer." />
            </div>
          ) : (
            <ul className="ws-list">
              {recent.map((h) => {
                const key = recordKey(h);
                return (
                  <li key={key || h.createdAt}>
                    <button type="button" className="ws-list__row" disabled={!key} onClick={() => key && props.onOpenSession(key)}>
                      <span className="ws-list__icon">
                        <AudioLines size={16} aria-hidden />
                      </span>
                      <span className="ws-list__text">
                        <span className="ws-list__title">{h.company || "Interview session"}</span>
                        <span className="ws-list__sub">
                          {formatRelative(h.createdAt)} · {formatSeconds(h.duration ?? 0)}
                        </span>
                      </span>
                      <span className="ws-list__meta">{h.aiResponsesCount ?? 0} answers</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )
        ) : loadingList(meetings.isLoading, meetings.data.length) ? (
          <RowsPlaceholder />
        ) : assistants.length === 0 ? (
          <div className="ws-list__empty">
            <EmptyState icon={Bot} title="No saved assistants" text="Save your resume and instructions once, launch in one click.">
              <Button variant="primary" icon={Plus} onClick={props.onNewAssistant}>
                New assistant
              </Button>
            </EmptyState>
          </div>
        ) : (
          <ul className="ws-list">
            {assistants.slice(0, RECENT).map((a) => (
              <li key={assistantIdOf(a)} className="ws-list__item">
                <button type="button" className="ws-list__row" onClick={() => openAssistant(a)}>
                  <Avatar name={a.company} size={32} />
                  <span className="ws-list__text">
                    <span className="ws-list__title">{a.company || "Untitled assistant"}</span>
                    <span className="ws-list__sub">
                      {assistantContextLabel(a, documents.data) ?? "No context yet"} · {formatRelative(a.createdAt)}
                    </span>
                  </span>
                </button>
                <Button size="sm" variant="accent" icon={AudioLines} disabled={launching} onClick={() => openAssistant(a)}>
                  Launch
                </Button>
              </li>
            ))}
          </ul>
        )}
      </section>

      <AssistantPicker
        open={picker}
        onOpenChange={setPicker}
        assistants={meetings.data}
        documents={documents.data}
        onPick={openAssistant}
        onNewAssistant={() => {
          setPicker(false);
          props.onNewAssistant();
        }}
      />
      <AssistantModal
        open={dialog !== null}
        onOpenChange={(open) => !open && setDialog(null)}
        intent={dialog ?? "launch-instant"}
        form={form}
        onFormChange={(change) => setForm((f) => ({ ...f, ...change }))}
        documents={documents.data}
        documentsLoading={documents.isLoading}
        dirty={dirty}
        saving={saving}
        error={error}
        onPrimary={primary}
        onSecondary={secondary}
      />
    </div>
  );
}
