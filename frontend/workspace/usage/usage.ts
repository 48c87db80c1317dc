// What usage reporting sends: labels of clicks, scroll depth marks, engagement time. Pure,
// so the rules are tested without the analytics tag.

export const SCROLL_MARKS = [25, 50, 75, 90] as const;

/** The marks newly reached at this scroll position, given those already reported. */
export function newScrollMarks(scrollTop: number, viewport: number, height: number, reported: ReadonlySet<number>): number[] {
  const scrollable = height - viewport;
  const percent = scrollable <= 0 ? 100 : ((scrollTop + viewport) / height) * 100;
  return SCROLL_MARKS.filter((m) => percent >= m && !reported.has(m));
}

export interface ClickTarget {
  tagName: string;
  getAttribute(name: string): string | null;
  textContent: string | null;
}

/** data-analytics-label, else the accessible label, else the text cut to 80, else "unlabeled_click". */
export function clickLabel(el: ClickTarget): string {
  const own = el.getAttribute("data-analytics-label")?.trim();
  if (own) return own;
  const aria = el.getAttribute("aria-label")?.trim();
  if (aria) return aria;
  const text = (el.textContent ?? "").replace(/\s+/g, " ").trim().slice(0, 80);
  return text || "unlabeled_click";
}

export interface EngagementClock {
  start: number;
  visibleSince: number | null;
  activeMs: number;
}

export function startEngagement(now: number, visible: boolean): EngagementClock {
  return { start: now, visibleSince: visible ? now : null, activeMs: 0 };
}

export function onVisibility(clock: EngagementClock, visible: boolean, now: number): EngagementClock {
  if (visible && clock.visibleSince === null) return { ...clock, visibleSince: now };
  if (!visible && clock.visibleSince !== null)
    return { ...clock, visibleSince: null, activeMs: clock.activeMs + (now - clock.visibleSince) };
  return clock;
}

export function engagementSummary(clock: EngagementClock, now: number): { elapsed_seconds: number; active_seconds: number } {
  const active = clock.activeMs + (clock.visibleSince !== null ? now - clock.visibleSince : 0);
  return { elapsed_seconds: Math.round((now - clock.start) / 1000), active_seconds: Math.round(active / 1000) };
}
