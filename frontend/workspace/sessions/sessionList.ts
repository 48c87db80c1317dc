// The Sessions list: search, sort and pages over the history list, and the pair order of a session.

import type { HistoryItem, QaRecord } from "../records";

export type SessionSort = "recent" | "duration" | "answers";
export const PAGE_SIZE = 12;

export function searchSessions(items: HistoryItem[], search: string): HistoryItem[] {
  const q = search.trim().toLowerCase();
  if (!q) return items;
  return items.filter((h) => `${h.company ?? ""} ${h.customInstructions ?? ""}`.toLowerCase().includes(q));
}

export function sortSessions(items: HistoryItem[], sort: SessionSort): HistoryItem[] {
  const list = [...items];
  if (sort === "duration") return list.sort((a, b) => (b.duration ?? 0) - (a.duration ?? 0));
  if (sort === "answers") return list.sort((a, b) => (b.aiResponsesCount ?? 0) - (a.aiResponsesCount ?? 0));
  return list.sort((a, b) => ((b.createdAt ?? "") > (a.createdAt ?? "") ? 1 : (b.createdAt ?? "") < (a.createdAt ?? "") ? -1 : 0));
}

export interface SessionPage {
  items: HistoryItem[];
  page: number;
  pageCount: number;
  first: number;
  last: number;
  total: number;
}

/** One page of at most 12; a page past the end shows the last one. */
export function pageOf(items: HistoryItem[], page: number): SessionPage {
  const total = items.length;
  const pageCount = Math.max(1, Math.ceil(total / PAGE_SIZE));
  const p = Math.min(Math.max(1, Math.floor(page)), pageCount);
  const start = (p - 1) * PAGE_SIZE;
  return {
    items: items.slice(start, start + PAGE_SIZE),
    page: p,
    pageCount,
    first: total ? start + 1 : 0,
    last: Math.min(p * PAGE_SIZE, total),
    total,
  };
}

export function rangeText(page: SessionPage): string {
  return `${page.first}–${page.last} of ${page.total} sessions`;
}

export function answerOf(pair: QaRecord & { aiAnswer?: unknown; ai_answer?: unknown }): string {
  for (const v of [pair.answer, pair.aiAnswer, pair.ai_answer]) if (typeof v === "string" && v !== "") return v;
  return "";
}

function timeOf(pair: QaRecord): number {
  const raw = pair.createdAt ?? pair.timestamp;
  if (raw === undefined || raw === null || raw === "") return 0;
  const t = typeof raw === "number" ? raw : Date.parse(raw);
  return Number.isFinite(t) ? t : 0;
}

/** Ascending sort order (missing is 0), ties by time. */
export function orderedPairs(pairs: QaRecord[] | undefined): QaRecord[] {
  return [...(pairs ?? [])].sort((a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0) || timeOf(a) - timeOf(b));
}
