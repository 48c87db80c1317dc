// The controls panel: session, appearance, move mode and the list of shortcuts.

import { useEffect, useRef } from "react";
import { Move, Pause, Play, X } from "lucide-react";
import { CATEGORY_META } from "../commands";
import { OVERLAY_PLATES, overlayPanelSurface } from "../plates";
import { formatCategoryShortcut, formatShortcut } from "../shortcuts";
import { KeyCaps } from "./keyCaps";
import type { OverlayActions, OverlayViewModel } from "./types";

export function shortcutRows(vm: Pick<OverlayViewModel, "mac" | "shortcuts">): Array<{ group: string; rows: Array<[string, string]> }> {
  const f = (name: Parameters<typeof formatShortcut>[0]) => formatShortcut(name, vm.shortcuts, vm.mac);
  const chord = vm.mac ? "⌘⌥" : "Ctrl+Alt+";
  const mod = vm.mac ? "⌘" : "Ctrl+";
  const modShift = vm.mac ? "⌘⇧" : "Ctrl+Shift+";
  return [
    {
      group: "Answers",
      rows: [
        ["Answer the current question", f("answer")],
        ["Answer while the overlay is active", "Enter"],
        ["Read my screen", f("screenshot")],
        [`${CATEGORY_META["system-design"].label} answer`, formatCategoryShortcut("system-design", vm.mac)],
        [`${CATEGORY_META.behavioral.label} answer`, formatCategoryShortcut("behavioral", vm.mac)],
        ["Copy answer", `${modShift}C`],
        ["Clear answer", `${mod}X`],
        ["Scroll answer up / down", `${f("scrollAnswerUp")} / ${f("scrollAnswerDown")}`],
        ["Previous / next question", `${f("historyPrev")} / ${f("historyNext")}`],
      ],
    },
    {
      group: "Window",
      rows: [
        ["Large size", `${chord}1`],
        ["Compact size", `${chord}2`],
        ["Minimize to a bar", `${chord}3`],
        ["Move left / right", `${f("snapLeft")} / ${f("snapRight")}`],
        ["Move top / bottom", `${f("snapTop")} / ${f("snapBottom")}`],
        ["More / less transparent", `${f("opacityDown")} / ${f("opacityUp")}`],
        ["Click-through on / off", f("pointerPassthrough")],
        ["Smaller / larger text", `${mod}[ / ${mod}]`],
        ["Open controls", `${mod},`],
      ],
    },
    {
      group: "Session",
      rows: [
        ["Pause / resume listening", `${modShift}L`],
        ["End session", `${modShift}Q`],
      ],
    },
  ];
}

export function ControlsPanel({ vm, actions }: { vm: OverlayViewModel; actions: OverlayActions }) {
  const panel = useRef<HTMLDivElement>(null);
  const close = actions.setControlsOpen;

  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (!target || panel.current?.contains(target) || target.closest?.("[data-controls-toggle]")) return;
      close(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      close(false);
    };
    document.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [close]);

  return (
    <div
      ref={panel}
      className="ov-controls-panel"
      role="dialog"
      aria-label="Controls"
      data-no-drag
      style={{ background: overlayPanelSurface(vm.plate) }}
    >
      <div className="ov-cp__head">
        <span className="ov-cp__title">Controls</span>
        <button type="button" className="ov-icon-btn ov-cp__close" aria-label="Close controls (Esc)" onClick={() => close(false)}>
          <KeyCaps text="Esc" />
          <X size={13} aria-hidden />
        </button>
      </div>

      <div className="ov-cp__section">
        <span className="ov-cp__caption">Session</span>
        <button type="button" className="ov-cp__row-btn" onClick={actions.togglePause}>
          {vm.paused ? <Play size={13} aria-hidden /> : <Pause size={13} aria-hidden />}
          <span>{vm.paused ? "Resume listening" : "Pause listening"}</span>
          <span className={vm.paused ? "ov-cp__state ov-cp__state--paused" : "ov-cp__state"}>{vm.paused ? "Paused" : "Live"}</span>
        </button>
      </div>

      <div className="ov-cp__section">
        <span className="ov-cp__caption">Appearance</span>
        <span className="ov-cp__label">Theme</span>
        <span className="ov-cp__plates" role="group" aria-label="Theme">
          {OVERLAY_PLATES.map((p) => (
            <button
              key={p.id}
              type="button"
              className={`ov-plate-btn ov-plate-btn--${p.id}`}
              aria-pressed={vm.plate === p.id}
              onClick={() => actions.setPlate(p.id)}
            >
              <span className="ov-plate-btn__swatch" aria-hidden />
              {p.label}
            </button>
          ))}
        </span>
        <span className="ov-cp__label">
          Background <span className="ov-cp__value">{vm.strength}%</span>
        </span>
        <input
          className="ov-slider"
          type="range"
          min={0}
          max={100}
          step={1}
          value={vm.strength}
          aria-label="Background strength"
          onChange={(e) => actions.setStrength(Number(e.target.value))}
        />
        <span className="ov-cp__hint">Lower shows more of your screen.</span>
        <span className="ov-cp__label">Text size</span>
        <span className="ov-cp__stepper">
          <button
            type="button"
            className="ov-btn ov-btn--default"
            aria-label="Smaller text"
            disabled={vm.textSize <= 10}
            onClick={() => actions.setTextSize(vm.textSize - 1)}
          >
            A−
          </button>
          <span className="ov-cp__value">{vm.textSize}</span>
          <button
            type="button"
            className="ov-btn ov-btn--default"
            aria-label="Larger text"
            disabled={vm.textSize >= 20}
            onClick={() => actions.setTextSize(vm.textSize + 1)}
          >
            A+
          </button>
        </span>
      </div>

      <button type="button" className="ov-cp__row-btn ov-cp__move" onClick={actions.enterMoveMode}>
        <Move size={13} aria-hidden />
        <span>Move the overlay with arrow keys</span>
        <KeyCaps text={`${vm.mac ? "⌘⌥" : "Ctrl+Alt+"}M`} />
      </button>

      <div className="ov-cp__section">
        <span className="ov-cp__caption">Keyboard shortcuts</span>
        {shortcutRows(vm).map(({ group, rows }) => (
          <div key={group} className="ov-cp__group">
            <span className="ov-cp__group-title">{group}</span>
            {rows.map(([label, keys]) => (
              <span key={label} className="ov-cp__shortcut">
                <span>{label}</span>
                <KeyCaps text={keys} />
              </span>
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
