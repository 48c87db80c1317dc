// The three panes of the large and compact layouts — transcript, answer, questions — and
// the strip of screenshots waiting for the next answer.

import { Fragment, useMemo, useRef, type CSSProperties, type ReactNode } from "react";
import { Bot, Code2, MessagesSquare, PanelLeftOpen, PanelRightOpen, RefreshCw, ListOrdered, X, EyeOff, Rows3 } from "lucide-react";
import { AIResponseRenderer } from "../../ui/answer/AIResponseRenderer";
import { ANSWER_CATEGORIES, CATEGORY_META, type AnswerCategory } from "../commands";
import { formatCategoryShortcut } from "../shortcuts";
import { overlayAccentBg, overlayCodeSurfaceVars } from "../plates";
import { KeyCaps } from "./keyCaps";
import { PaneHeader } from "./controls";
import type { OverlayActions, OverlayViewModel } from "./types";

const CATEGORY_CLICK_GAP_MS = 900;
const SHORT_CATEGORY: Record<AnswerCategory, string> = { "system-design": "Design", behavioral: "STAR" };

const timeOf = (ms: number) => new Date(ms).toLocaleTimeString([], { hour: "numeric", minute: "2-digit" });

function LiveDot({ paused }: { paused: boolean }) {
  return <span className={paused ? "ov-dot ov-dot--paused" : "ov-dot"} aria-hidden />;
}

/** A collapsed side pane: one rail button that opens it again. */
function CollapsedRail({ title, side, onOpen, children }: { title: string; side: "left" | "right"; onOpen(): void; children?: ReactNode }) {
  return (
    <button type="button" className={`ov-rail ov-rail--${side}`} aria-label={`Show ${title.toLowerCase()}`} onClick={onOpen}>
      {side === "left" ? <PanelLeftOpen size={14} aria-hidden /> : <PanelRightOpen size={14} aria-hidden />}
      {children}
      <span className="ov-rail__title">{title}</span>
    </button>
  );
}

export function TranscriptPane({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  if (vm.transcriptCollapsed) {
    return (
      <CollapsedRail title="Transcript" side="left" onOpen={actions.toggleTranscript}>
        <LiveDot paused={vm.paused} />
      </CollapsedRail>
    );
  }
  return (
    <section className="ov-pane ov-pane--transcript" aria-label="Transcript">
      <PaneHeader title="Transcript" icon={<MessagesSquare size={12} aria-hidden />}>
        <span className="ov-live">
          <LiveDot paused={vm.paused} />
          <span className="ov-live__word">{vm.paused ? "Paused" : "Live"}</span>
        </span>
        <button type="button" className="ov-icon-btn" aria-label="Hide transcript" onClick={actions.toggleTranscript}>
          <EyeOff size={13} aria-hidden />
        </button>
      </PaneHeader>
      <div className="ov-pane__scroll" data-no-drag>
        {vm.transcript.length === 0 ? (
          <div className="ov-empty">
            <p className="ov-empty__title">{vm.paused ? "Listening is paused" : "Waiting for speech"}</p>
            <p className="ov-empty__hint">Tap any line to answer it.</p>
          </div>
        ) : (
          vm.transcript.map((row) => (
            <button
              key={row.id || `${row.speaker}-${row.time}`}
              type="button"
              className={`ov-line${row.interim ? " ov-line--interim" : ""}${row.speaker === "user" ? " ov-line--user" : ""}`}
              aria-label={`Answer this line: ${row.text}`}
              onClick={() => actions.answerLine(row.text)}
            >
              <span className="ov-line__head">
                <span className="ov-line__who">
                  {row.label}
                  {row.interim ? " · live" : ""}
                </span>
                <span className="ov-line__time">{timeOf(row.time)}</span>
              </span>
              <span className="ov-line__text">{row.text}</span>
            </button>
          ))
        )}
      </div>
    </section>
  );
}

function CategoryButton({ category, vm, onAnswer }: { category: AnswerCategory; vm: OverlayViewModel; onAnswer(c: AnswerCategory): void }) {
  const lastClick = useRef(-Infinity);
  const label = CATEGORY_META[category].label;
  const shortcut = formatCategoryShortcut(category, vm.mac);
  return (
    <button
      type="button"
      className={`ov-btn ov-btn--default ov-category ov-category--${category}`}
      aria-label={`${label} answer (${shortcut})`}
      aria-keyshortcuts={shortcut}
      disabled={vm.answering}
      onClick={(e) => {
        if (e.timeStamp - lastClick.current < CATEGORY_CLICK_GAP_MS) return;
        lastClick.current = e.timeStamp;
        onAnswer(category);
      }}
    >
      <span className="ov-category__dot" aria-hidden />
      <span className="ov-btn__label">
        <span className="ov-long">{label}</span>
        <span className="ov-short">{SHORT_CATEGORY[category]}</span>
      </span>
      {vm.mode === "full" && <KeyCaps text={shortcut} className="ov-btn__chip ov-chip--wide" />}
    </button>
  );
}

export function AnswerPane({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  const bothCollapsed = vm.transcriptCollapsed && vm.questionsCollapsed;
  // One object per plate, so finished answers keep their elements while another streams.
  const codeSurface = useMemo(() => overlayCodeSurfaceVars(vm.tone, vm.strength) as CSSProperties, [vm.tone, vm.strength]);
  const viewing = vm.selectedTurns;
  const turns = viewing ?? vm.thread;
  const streaming = viewing ? "" : vm.streamingText;
  const waiting = !viewing && vm.answering && streaming === "";
  const nothing = turns.length === 0 && streaming === "" && !waiting;
  return (
    <section className="ov-pane ov-pane--answer" aria-label="Answer">
      <PaneHeader title="Answer" icon={<Bot size={12} aria-hidden />}>
        <button
          type="button"
          className="ov-btn ov-btn--ghost"
          aria-pressed={bothCollapsed}
          aria-label={bothCollapsed ? "Show transcript and questions" : "Answer only view: hide transcript and questions"}
          onClick={() => actions.setPanes(!bothCollapsed)}
        >
          <Rows3 size={12} aria-hidden />
          <span className="ov-btn__label">
            {bothCollapsed ? (
              "Show all"
            ) : (
              <>
                <span className="ov-long">Answer only view</span>
                <span className="ov-short">Answer only</span>
              </>
            )}
          </span>
        </button>
        {ANSWER_CATEGORIES.map((c) => (
          <CategoryButton key={c} category={c} vm={vm} onAnswer={actions.categoryAnswer} />
        ))}
      </PaneHeader>
      <div className="ov-answer" data-movra-answer-scroll data-no-drag style={{ fontSize: vm.textSize }}>
        {turns.map((turn, i) => (
          <Fragment key={turn.id}>
            {i > 0 && <hr className="ov-turn-divider" />}
            <div className="ov-turn">
              <div className="ov-turn__body">
                <AIResponseRenderer
                  content={turn.answer}
                  variant="overlay"
                  mode={turn.mode}
                  overlayTone={vm.tone}
                  codeSurface={codeSurface}
                />
                {turn.cutOff && (
                  <p className="ov-cut-off" role="note">
                    <span>The answer was cut off.</span>
                    {turn.question && (
                      <button
                        type="button"
                        className="ov-btn ov-btn--ghost"
                        disabled={vm.answering}
                        onClick={() => actions.regenerate(turn.question)}
                      >
                        Answer again
                      </button>
                    )}
                  </p>
                )}
              </div>
              {turn.question && (
                <button
                  type="button"
                  className="ov-icon-btn ov-turn__regen"
                  aria-label="Regenerate answer"
                  disabled={vm.answering}
                  onClick={() => actions.regenerate(turn.question)}
                >
                  <RefreshCw size={13} aria-hidden />
                </button>
              )}
            </div>
          </Fragment>
        ))}
        {waiting && (
          <div className="ov-waiting" aria-label="Waiting for the answer" role="status">
            {[82, 68, 74, 52].map((w) => (
              <span key={w} className="ov-waiting__bar" style={{ width: `${w}%` }} />
            ))}
          </div>
        )}
        {vm.stillWorking && (
          <p className="ov-still-working" role="status">
            Still working…
          </p>
        )}
        {streaming !== "" && (
          <>
            {turns.length > 0 && <hr className="ov-turn-divider" />}
            <div className="ov-turn ov-turn--streaming" aria-live="off">
              <div className="ov-turn__body">
                <AIResponseRenderer
                  content={streaming}
                  variant="overlay"
                  mode={vm.streamingMode}
                  overlayTone={vm.tone}
                  codeSurface={codeSurface}
                />
              </div>
            </div>
          </>
        )}
        {nothing && (
          <div className="ov-empty ov-empty--answer">
            <Bot size={22} aria-hidden className="ov-empty__icon" />
            <p className="ov-empty__title">Listening for the next question.</p>
            <p className="ov-empty__hint">
              Click the <b>Answer</b> chip or hit ⌃↵. A follow-up opens as its own answer.
            </p>
          </div>
        )}
      </div>
    </section>
  );
}

export function QuestionsPane({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  const showCurrent = vm.currentRow !== "" || vm.answering || vm.screenshots.length > 0;
  const count = vm.answered.length + (showCurrent ? 1 : 0);
  if (vm.questionsCollapsed) {
    return (
      <CollapsedRail title="Questions" side="right" onOpen={actions.toggleQuestions}>
        {count > 0 && <span className="ov-badge">{count}</span>}
      </CollapsedRail>
    );
  }
  const selectedBg = overlayAccentBg(vm.tone, vm.tone === "light" ? 0.08 : 0.12);
  const newestFirst = [...vm.answered].reverse();
  return (
    <section className="ov-pane ov-pane--questions" aria-label="Questions">
      <PaneHeader title="Questions" icon={<ListOrdered size={12} aria-hidden />}>
        {count > 0 && <span className="ov-badge">{count}</span>}
        <button type="button" className="ov-icon-btn" aria-label="Hide questions" onClick={actions.toggleQuestions}>
          <EyeOff size={13} aria-hidden />
        </button>
      </PaneHeader>
      <div className="ov-pane__scroll" data-no-drag>
        {count === 0 ? (
          <div className="ov-empty">
            <p className="ov-empty__title">No questions yet</p>
            <p className="ov-empty__hint">Every answered question is kept here.</p>
          </div>
        ) : (
          <ol className="ov-questions">
            {showCurrent && (
              <li>
                <button
                  type="button"
                  className="ov-question"
                  aria-current={vm.selectedId === null}
                  style={vm.selectedId === null ? { background: selectedBg } : undefined}
                  onClick={() => actions.selectEntry(null)}
                >
                  <span className="ov-question__number">{vm.answered.length + 1}.</span>
                  <span className="ov-question__marker" role="img" aria-label="Current question" />
                  <span className="ov-question__text">{vm.currentRow || "Current question"}</span>
                  <span className="ov-tag">Live</span>
                </button>
              </li>
            )}
            {newestFirst.map((entry, i) => {
              const selected = vm.selectedId === entry.id;
              return (
                <li key={entry.id}>
                  <button
                    type="button"
                    className="ov-question"
                    aria-current={selected}
                    style={selected ? { background: selectedBg } : undefined}
                    onClick={() => actions.selectEntry(entry.id)}
                  >
                    <span className="ov-question__number" data-selected={selected}>
                      {vm.answered.length - i}.
                    </span>
                    {i === 0 && !showCurrent && <span className="ov-question__marker" role="img" aria-label="Latest question" />}
                    {entry.mode === "coding" && <Code2 size={12} className="ov-question__code" role="img" aria-label="Coding question" />}
                    <span className="ov-question__text ov-clamp-2">{entry.question}</span>
                  </button>
                </li>
              );
            })}
          </ol>
        )}
      </div>
    </section>
  );
}

export function ScreenshotStrip({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  if (vm.screenshots.length === 0 || vm.selectedId !== null) return null;
  return (
    <div className="ov-shots" data-no-drag>
      <span className="ov-shots__caption">{vm.answering ? "Reading these screenshots" : "Attached to the next answer"}</span>
      {vm.screenshots.map((shot, i) => (
        <span key={`${i}-${shot.length}`} className="ov-shot">
          <img className="ov-shot__thumb" src={shot} alt={`Screenshot ${i + 1}`} draggable={false} />
          <span className="ov-shot__name">Shot {i + 1}</span>
          <button
            type="button"
            className="ov-icon-btn ov-shot__remove"
            aria-label={`Remove screenshot ${i + 1}`}
            onClick={() => actions.removeScreenshot(i)}
          >
            <X size={11} aria-hidden />
          </button>
        </span>
      ))}
    </div>
  );
}
