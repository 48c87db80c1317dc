// The live overlay as the user sees it: a translucent panel in three sizes, with its
// notices, rows and panels. Every action is the controller's; colours come from the plates.

import { Fragment, type CSSProperties } from "react";
import {
  Camera,
  CornerDownLeft,
  EyeOff,
  Loader2,
  Maximize2,
  Minimize2,
  MousePointer2,
  MousePointerClick,
  Move,
  PanelsTopLeft,
  SlidersHorizontal,
  Square,
  ArrowLeftToLine,
  ArrowRightToLine,
  ArrowUpToLine,
  ArrowDownToLine,
  LocateFixed,
  Sparkles,
  UserRoundX,
} from "lucide-react";
import {
  OVERLAY_FONT_STACK,
  overlayAccentColor,
  overlayBorderColor,
  overlayGlassVars,
  overlayPrimaryButtonStyle,
  overlayRailSurface,
  overlaySignalColor,
} from "../plates";
import type { SnapEdge } from "../commands";
import { formatCategoryShortcutGuide, formatLiveOverlayShortcutGuide, formatShortcut } from "../shortcuts";
import { KEY_BINDING_PLACES } from "../wayBack";
import { ControlsPanel } from "./ControlsPanel";
import { accountNoticeText, EndDialog } from "./EndDialog";
import { KeyCaps, mergeChords } from "./keyCaps";
import { LogoMark, OverlayButton, StatusPill } from "./controls";
import { AnswerPane, QuestionsPane, ScreenshotStrip, TranscriptPane } from "./panes";
import { ResizeHandles } from "./ResizeHandles";
import type { OverlayActions, OverlayViewModel } from "./types";
import "./overlay.css";

const TONE_COLOURS = {
  light: {
    text: "#020618",
    muted: "#314158",
    faint: "#45556c",
    chip: "rgba(0, 0, 0, 0.06)",
    chipText: "#1d293d",
    hover: "rgba(0, 0, 0, 0.06)",
  },
  dark: {
    text: "#ffffff",
    muted: "rgba(255, 255, 255, 0.8)",
    faint: "rgba(255, 255, 255, 0.7)",
    chip: "rgba(255, 255, 255, 0.1)",
    chipText: "rgba(255, 255, 255, 0.88)",
    hover: "rgba(255, 255, 255, 0.1)",
  },
} as const;

/** The custom properties every part of the overlay paints with. */
export function overlayRootVars(vm: Pick<OverlayViewModel, "tone" | "plate" | "strength" | "textSize">): Record<string, string> {
  const c = TONE_COLOURS[vm.tone];
  const primary = overlayPrimaryButtonStyle(vm.tone);
  return {
    "--ov-text": c.text,
    "--ov-muted": c.muted,
    "--ov-faint": c.faint,
    "--ov-chip": c.chip,
    "--ov-chip-text": c.chipText,
    "--ov-hover": c.hover,
    "--ov-border": overlayBorderColor(vm.tone),
    "--ov-signal": overlaySignalColor(vm.tone),
    "--ov-accent": overlayAccentColor(vm.tone),
    "--ov-rail": overlayRailSurface(vm.strength, vm.tone, vm.plate),
    "--ov-notice-shadow": vm.tone === "dark" ? "0 4px 14px rgba(0,0,0,0.22)" : "0 4px 12px rgba(40,30,20,0.08)",
    "--ov-primary-bg": primary.background,
    "--ov-primary-text": primary.color,
    "--ov-primary-border": primary.borderColor,
    "--ov-font": OVERLAY_FONT_STACK,
  };
}

const INTERACTIVE =
  'button, input, textarea, select, a, [role="button"], [role="textbox"], [contenteditable=""], [contenteditable="true"], [data-no-drag], [data-resize-handle]';

/** Whether a press on this element may start a window drag. */
export function startsDrag(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return true;
  if (target.closest(INTERACTIVE)) return false;
  const selection = typeof window === "undefined" ? null : window.getSelection();
  return !selection || selection.isCollapsed;
}

interface LayoutProps {
  vm: OverlayViewModel;
  actions: OverlayActions;
  /** Starts the native window drag. */
  onDragStart(): void;
}

export const WINDOWS_DEGRADED_TEXT =
  "This Windows version can’t fully keep the overlay off a shared desktop (needs Windows 10 2004 / build 19041 or newer). Prefer sharing a specific window, or you may see a black box on the shared view.";
export const LINUX_DEGRADED_TEXT =
  "This Linux desktop can’t keep the overlay out of screen sharing or recordings. Share a single window rather than your whole screen, or others will see the overlay.";

/** The Windows text names a Windows fix; on Linux (X11 has no capture exclusion) it would mislead. */
export function degradedText(platform: OverlayViewModel["hostPlatform"]): string {
  return platform === "linux" ? LINUX_DEGRADED_TEXT : WINDOWS_DEGRADED_TEXT;
}

function Notices({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  const passthrough = formatShortcut("pointerPassthrough", vm.shortcuts, vm.mac);
  const showClickThrough = vm.clickThrough && vm.mode === "stealth";
  // The bar has no row to spare: there the account notice floats with the others.
  const account = vm.mode === "stealth" ? (vm.account ?? null) : null;
  if (!showClickThrough && !vm.moveMode && !account && !vm.clickThroughRefused) return null;
  return (
    <div className="ov-notices" data-no-drag>
      {account && (
        <div className="ov-notice ov-notice--warn" role="alert" data-movra-account-notice={account.kind}>
          <UserRoundX size={13} aria-hidden />
          <span className="ov-notice__text">{accountNoticeText(account)}</span>
          <SignInButton actions={actions} />
        </div>
      )}
      {showClickThrough && (
        <div className="ov-notice" role="status">
          <MousePointerClick size={13} aria-hidden />
          <span>Click-through is on</span>
          <span className="ov-notice__sep">·</span>
          {vm.wayBack?.kind === "command" ? (
            <>
              <span>Run</span>
              <code className="ov-guide__command">{vm.wayBack.command}</code>
            </>
          ) : (
            <>
              <span>Press</span>
              <KeyCaps text={passthrough} />
            </>
          )}
          <span>to use the overlay again</span>
        </div>
      )}
      {vm.clickThroughRefused && (
        <div className="ov-notice ov-notice--warn" role="alert" data-click-through-refused>
          <MousePointerClick size={13} aria-hidden />
          <span className="ov-notice__text">
            Click-through stays off: this desktop gave no key to switch it back, and there is no command for it.
          </span>
          <button type="button" className="ov-btn ov-btn--default" onClick={actions.dismissClickThroughRefused}>
            Dismiss
          </button>
        </div>
      )}
      {vm.moveMode && (
        <div className="ov-notice" role="status">
          <Move size={13} aria-hidden />
          <span>Move mode — use the arrow keys, press Esc when done</span>
        </div>
      )}
    </div>
  );
}

function SignInButton({ actions }: { actions: OverlayActions }) {
  if (!actions.signIn) return null;
  return (
    <button type="button" className="ov-btn ov-btn--default" onClick={actions.signIn}>
      Sign in
    </button>
  );
}

/** A row of its own under the header, so that the timer and End stay in sight while the account is away. */
function AccountRow({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  if (!vm.account) return null;
  return (
    <div className="ov-account" role="alert" data-no-drag data-movra-account-notice={vm.account.kind}>
      <UserRoundX size={13} aria-hidden />
      <span className="ov-account__text">{accountNoticeText(vm.account)}</span>
      <SignInButton actions={actions} />
    </div>
  );
}

/** A row of its own under the header, so that the answer pane's controls stay in reach until it is dismissed. */
function DegradedRow({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  if (!vm.degradedNotice) return null;
  return (
    <div className="ov-degraded" role="alert" data-no-drag>
      <EyeOff size={13} aria-hidden />
      <span className="ov-degraded__text">{degradedText(vm.hostPlatform)}</span>
      <button type="button" className="ov-btn ov-btn--default" onClick={actions.dismissDegraded}>
        Dismiss
      </button>
    </div>
  );
}

function Bar({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  const question = vm.liveQuestion || (vm.paused ? "Listening is paused" : "Listening for the next question…");
  return (
    <div className="ov-bar">
      <LogoMark wordMark={false} />
      <StatusPill paused={vm.paused} openedAt={vm.openedAt} />
      <span className={vm.liveQuestion ? "ov-bar__question" : "ov-bar__question ov-bar__question--idle"} title={undefined}>
        {question}
      </span>
      <OverlayButton
        label="Answer"
        variant="primary"
        disabled={vm.answering}
        onClick={actions.answer}
        icon={<Sparkles size={12} aria-hidden />}
      />
      <OverlayButton label="Expand" onClick={actions.expand} icon={<Maximize2 size={12} aria-hidden />} />
    </div>
  );
}

function Header({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  const large = vm.mode === "full";
  return (
    <header className="ov-header">
      <LogoMark />
      <span className="ov-divider" aria-hidden />
      <StatusPill paused={vm.paused} openedAt={vm.openedAt} />
      <span className="ov-header__label">{vm.sessionLabel}</span>
      <span className="ov-spacer" />
      <OverlayButton
        label="End session"
        short="End"
        variant="danger"
        shortcut={vm.mac ? "⌘⇧Q" : "Ctrl+Shift+Q"}
        chip={large}
        disabled={vm.end.saving}
        onClick={actions.endSession}
      />
    </header>
  );
}

function InputRow({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  const large = vm.mode === "full";
  return (
    <form
      className="ov-input-row"
      data-no-drag
      onSubmit={(e) => {
        e.preventDefault();
        actions.answer();
      }}
    >
      <input
        className="movra-overlay-followup-input"
        name="movra-followup"
        type="text"
        value={vm.typed}
        placeholder={large ? "Type a question, or just press Answer…" : "Type a question…"}
        aria-label="Type a question"
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        data-1p-ignore="true"
        data-lpignore="true"
        data-bwignore="true"
        data-form-type="other"
        onChange={(e) => actions.setTyped(e.target.value)}
      />
      <OverlayButton
        label="Read screen"
        short="Screen"
        icon={vm.capturing ? <Loader2 size={12} className="ov-spin" aria-hidden /> : <Camera size={12} aria-hidden />}
        shortcut={formatShortcut("screenshot", vm.shortcuts, vm.mac)}
        chip={large}
        disabled={vm.capturing || !vm.screenshotSupported}
        onClick={actions.screenshot}
      />
      <OverlayButton
        label={vm.answering ? "Answering…" : "Answer"}
        variant="primary"
        icon={vm.answering ? <Loader2 size={12} className="ov-spin" aria-hidden /> : <CornerDownLeft size={12} aria-hidden />}
        shortcut={formatShortcut("answer", vm.shortcuts, vm.mac)}
        chip={large}
        disabled={vm.answering}
        onClick={actions.answer}
      />
    </form>
  );
}

const SNAPS: Array<{ edge: SnapEdge | "centre"; label: string; icon: typeof ArrowLeftToLine }> = [
  { edge: "left", label: "Move to the left edge", icon: ArrowLeftToLine },
  { edge: "top", label: "Move to the top edge", icon: ArrowUpToLine },
  { edge: "centre", label: "Move to the centre", icon: LocateFixed },
  { edge: "bottom", label: "Move to the bottom edge", icon: ArrowDownToLine },
  { edge: "right", label: "Move to the right edge", icon: ArrowRightToLine },
];

function ControlBar({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  const chord = vm.mac ? "⌘⌥" : "Ctrl+Alt+";
  const sizes = [
    { mode: "coding" as const, label: "Compact", key: "2", icon: <PanelsTopLeft size={12} aria-hidden /> },
    { mode: "full" as const, label: "Large", key: "1", icon: <Square size={12} aria-hidden /> },
    { mode: "stealth" as const, label: "Minimize", key: "3", icon: <Minimize2 size={12} aria-hidden /> },
  ];
  return (
    <div className="ov-controls" role="toolbar" aria-label="Overlay controls" data-no-drag>
      <span className="ov-group">
        <span className="ov-group__caption">Move</span>
        <span className="ov-segment" role="group" aria-label="Move the overlay">
          {SNAPS.map(({ edge, label, icon: Icon }) => (
            <button
              key={edge}
              type="button"
              className={vm.snappedTo === edge ? "ov-seg-btn ov-seg-btn--signal" : "ov-seg-btn"}
              aria-label={label}
              onClick={() => actions.snap(edge)}
            >
              <Icon size={12} aria-hidden />
            </button>
          ))}
        </span>
      </span>
      <span className="ov-group">
        <span className="ov-group__caption">Size</span>
        <span className="ov-segment" role="group" aria-label="Overlay size">
          {sizes.map((s) => (
            <button
              key={s.mode}
              type="button"
              className="ov-seg-btn ov-seg-btn--labelled"
              aria-label={`${s.label} (${chord}${s.key})`}
              aria-pressed={vm.mode === s.mode}
              onClick={() => actions.setMode(s.mode)}
            >
              {s.icon}
              <span className="ov-narrow-hide">{s.label}</span>
            </button>
          ))}
        </span>
      </span>
      <OverlayButton
        label="Click-through"
        short="Through"
        iconOnlyNarrow
        icon={<MousePointer2 size={12} aria-hidden />}
        shortcut={formatShortcut("pointerPassthrough", vm.shortcuts, vm.mac)}
        pressed={vm.clickThrough}
        onClick={actions.toggleClickThrough}
      />
      <span className="ov-spacer" />
      <OverlayButton
        label="Controls"
        iconOnlyNarrow
        icon={<SlidersHorizontal size={12} aria-hidden />}
        pressed={vm.controlsOpen}
        onClick={() => actions.setControlsOpen(!vm.controlsOpen)}
        extra={{ "data-controls-toggle": "" }}
      />
    </div>
  );
}

/** Without system-wide keys: the commands that do what the keys would, and where to bind them. */
function CommandGuide({ command }: { command: string }) {
  const others = ["answer", "screenshot", "show-hide", "end-session"];
  return (
    <section className="ov-guide ov-guide--commands" aria-label="Commands that work while click-through is on" data-guide-commands>
      <span className="ov-guide__head">
        <MousePointerClick size={12} aria-hidden />
        Click-through
        <span className="ov-tag">no system keys</span>
      </span>
      <span className="ov-guide__lines">
        <span className="ov-guide__chip ov-guide__chip--exit">
          <span className="ov-guide__label">Exit</span>
          <code className="ov-guide__command">{command}</code>
        </span>
        <span className="ov-guide__hint">
          Bind it to a key:{" "}
          {KEY_BINDING_PLACES.map(([desktop, where], i) => (
            <Fragment key={desktop}>
              {i > 0 ? "; " : ""}
              <b>{desktop}</b> {where}
            </Fragment>
          ))}
          . Other actions the same way:{" "}
          {others.map((action, i) => (
            <Fragment key={action}>
              {i > 0 ? ", " : ""}
              <code>{action}</code>
            </Fragment>
          ))}
          .
        </span>
      </span>
    </section>
  );
}

function ClickThroughGuide({ vm }: { vm: OverlayViewModel }) {
  if (vm.wayBack?.kind === "command") return <CommandGuide command={vm.wayBack.command} />;
  const g = formatLiveOverlayShortcutGuide;
  const platform = vm.mac ? "Mac" : "Windows";
  const chips: Array<[string, string]> = [
    ["Answer", g("answer")],
    ["Screen", g("screenshot")],
    ["Design", formatCategoryShortcutGuide("system-design", vm.mac)],
    ["STAR", formatCategoryShortcutGuide("behavioral", vm.mac)],
    ["Scroll", mergeChords([g("scrollAnswerUp"), g("scrollAnswerDown")])],
    ["Questions", mergeChords([g("historyPrev"), g("historyNext")])],
    ["Move", mergeChords([g("snapLeft"), g("snapRight"), g("snapTop"), g("snapBottom")])],
    ["Glass", mergeChords([g("opacityDown"), g("opacityUp")])],
    ["Exit", g("pointerPassthrough")],
  ];
  return (
    <section className="ov-guide" aria-label={`${platform} shortcuts that work while click-through is on`}>
      <span className="ov-guide__head">
        <MousePointerClick size={12} aria-hidden />
        Click-through
        <span className="ov-tag">{platform}</span>
      </span>
      <span className="ov-guide__chips">
        {chips.map(([label, chord]) => (
          <span key={label} className={label === "Exit" ? "ov-guide__chip ov-guide__chip--exit" : "ov-guide__chip"}>
            <span className="ov-guide__label">{label}</span>
            <KeyCaps text={chord} />
          </span>
        ))}
      </span>
    </section>
  );
}

export function OverlayLayout({ vm, actions, onDragStart }: LayoutProps) {
  const rootStyle = { ...overlayRootVars(vm), fontFamily: OVERLAY_FONT_STACK } as CSSProperties;
  const panelStyle = { ...overlayGlassVars(vm.strength, vm.tone, vm.plate), fontSize: vm.textSize } as CSSProperties;
  const bar = vm.mode === "stealth";
  return (
    <div
      className={`ov-root ov-root--${vm.mode}${vm.clickThrough ? " ov-root--through" : ""}`}
      data-overlay-root
      data-overlay-tone={vm.tone}
      data-mic={vm.heard.mic}
      data-interviewer={vm.heard.interviewer}
      data-shortcut-runs={vm.shortcutRuns}
      style={rootStyle}
      onMouseDown={(e) => {
        if (e.button === 0 && startsDrag(e.target)) onDragStart();
      }}
      onDoubleClick={(e) => e.preventDefault()}
      onContextMenu={(e) => e.preventDefault()}
    >
      <Notices vm={vm} actions={actions} />
      <div className="ov-panel" style={panelStyle}>
        <div className="ov-plate" data-overlay-plate aria-hidden />
        <div className="ov-content" data-overlay-content>
          {bar ? (
            <Bar vm={vm} actions={actions} />
          ) : (
            <>
              <Header vm={vm} actions={actions} />
              <AccountRow vm={vm} actions={actions} />
              <DegradedRow vm={vm} actions={actions} />
              <div
                className="ov-body"
                style={{
                  gridTemplateColumns: [
                    vm.transcriptCollapsed ? "30px" : vm.mode === "coding" ? "minmax(112px, 22%)" : "minmax(150px, 20%)",
                    "minmax(0, 1fr)",
                    vm.questionsCollapsed ? "30px" : vm.mode === "coding" ? "minmax(128px, 25%)" : "minmax(180px, 23%)",
                  ].join(" "),
                }}
              >
                <TranscriptPane vm={vm} actions={actions} />
                <AnswerPane vm={vm} actions={actions} />
                <QuestionsPane vm={vm} actions={actions} />
              </div>
              <ScreenshotStrip vm={vm} actions={actions} />
              {vm.clickThrough ? (
                <ClickThroughGuide vm={vm} />
              ) : (
                <>
                  <InputRow vm={vm} actions={actions} />
                  <ControlBar vm={vm} actions={actions} />
                </>
              )}
            </>
          )}
        </div>
        {vm.controlsOpen && !bar && <ControlsPanel vm={vm} actions={actions} />}
      </div>
      {!vm.clickThrough && <ResizeHandles />}
      <EndDialog vm={vm} actions={actions} />
    </div>
  );
}
