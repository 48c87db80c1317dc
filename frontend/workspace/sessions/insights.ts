// Totals and the 14-day activity of the Insights view, from the history list alone.

import type { HistoryItem } from "../records";

export interface DayBucket {
  key: string;
  label: string;
  letter: string;
  count: number;
  minutes: number;
}

export interface Insights {
  count: number;
  totalSeconds: number;
  totalAnswers: number;
  answersPerSession: number;
  averageSeconds: number;
  days: DayBucket[];
  activeDays: number;
  consistency: number;
  top: HistoryItem[];
}

export const INSIGHT_DAYS = 14;

const dayKey = (d: Date) => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;

export function computeInsights(items: HistoryItem[], now: Date = new Date(), locale?: string): Insights {
  const count = items.length;
  const totalSeconds = items.reduce((s, h) => s + (h.duration ?? 0), 0);
  const totalAnswers = items.reduce((s, h) => s + (h.aiResponsesCount ?? 0), 0);

  const days: DayBucket[] = [];
  const byKey = new Map<string, DayBucket>();
  const seconds = new Map<string, number>();
  for (let i = INSIGHT_DAYS - 1; i >= 0; i--) {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - i);
    const bucket: DayBucket = {
      key: dayKey(d),
      label: `${d.toLocaleDateString(locale, { weekday: "short" })} ${d.getDate()}`,
      letter: d.toLocaleDateString(locale, { weekday: "narrow" }),
      count: 0,
      minutes: 0,
    };
    days.push(bucket);
    byKey.set(bucket.key, bucket);
  }
  for (const h of items) {
    if (!h.createdAt) continue;
    const d = new Date(h.createdAt);
    if (Number.isNaN(d.getTime())) continue;
    const bucket = byKey.get(dayKey(d));
    if (!bucket) continue;
    bucket.count++;
    seconds.set(bucket.key, (seconds.get(bucket.key) ?? 0) + (h.duration ?? 0));
  }
  for (const b of days) b.minutes = Math.round((seconds.get(b.key) ?? 0) / 60);
  const activeDays = days.filter((b) => b.count > 0).length;

  return {
    count,
    totalSeconds,
    totalAnswers,
    answersPerSession: count ? Math.round(totalAnswers / count) : 0,
    averageSeconds: count ? Math.round(totalSeconds / count) : 0,
    days,
    activeDays,
    consistency: Math.round((activeDays / INSIGHT_DAYS) * 100),
    top: [...items].sort((a, b) => (b.aiResponsesCount ?? 0) - (a.aiResponsesCount ?? 0)).slice(0, 6),
  };
}

/**
 * Answers per session as shown: a whole number from one answer per session on; below
 * that one decimal, so that a few answers over many sessions never read as none.
 */
export function formatPerSession(totalAnswers: number, count: number): string {
  if (count <= 0 || totalAnswers <= 0) return "0";
  const rate = totalAnswers / count;
  if (rate >= 0.95) return String(Math.round(rate));
  return rate < 0.05 ? "< 0.1" : rate.toFixed(1);
}

/** Bar height in percent: against the largest count (at least 1), never below 12 % for a non-zero count; null for a zero count. */
export function barPercent(count: number, max: number): number | null {
  if (count <= 0) return null;
  return Math.min(100, Math.max(12, (count / Math.max(1, max)) * 100));
}
