// Display formats shared by the workspace screens. Local time zone and the system locale;
// `locale` and `now` are parameters so a screen and a test can pin them.

type TimeInput = string | number | Date | null | undefined;

// Building a date formatter costs far more than using one (toLocaleString builds one per
// call); lists format a few dates per row on every keystroke, so each kind is kept.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale ?? ""}|${JSON.stringify(options)}`;
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, f);
  }
  return f;
}

function toDate(value: TimeInput): Date | null {
  if (value === null || value === undefined || value === "") return null;
  const d = value instanceof Date ? new Date(value.getTime()) : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function formatRelative(value: TimeInput, now: Date = new Date(), locale?: string): string {
  const d = toDate(value);
  if (!d) return "—";
  const n = Math.round((now.getTime() - d.getTime()) / 60_000);
  if (n < 1) return "Just now";
  if (n < 60) return `${n}m ago`;
  const h = Math.round(n / 60);
  if (h < 24) return `${h}h ago`;
  const days = Math.round(h / 24);
  if (days === 1) return "Yesterday";
  if (days < 7) return `${days}d ago`;
  return formatter(locale, {
    month: "short",
    day: "numeric",
    ...(d.getFullYear() !== now.getFullYear() ? { year: "numeric" as const } : {}),
  }).format(d);
}

export function formatMinutes(minutes: number): string {
  const t = Math.max(0, Math.floor(Number.isFinite(minutes) ? minutes : 0));
  const h = Math.floor(t / 60);
  const m = t % 60;
  if (h > 0) return m !== 0 ? `${h}h ${m}m` : `${h}h`;
  return `${m}m`;
}

export function formatSeconds(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || Number.isNaN(seconds)) return "—";
  if (seconds <= 0) return "0m";
  const m = Math.floor(seconds / 60);
  let s = Math.round(seconds - m * 60);
  let mins = m;
  if (s === 60) {
    // 59.6 s of a minute rounds up into the next one.
    mins += 1;
    s = 0;
  }
  if (mins === 0) return `${s}s`;
  if (mins >= 60) return formatMinutes(mins);
  return s !== 0 ? `${mins}m ${String(s).padStart(2, "0")}s` : `${mins}m`;
}

export function formatDateTime(value: TimeInput, locale?: string): string {
  const d = toDate(value);
  if (!d) return "—";
  return formatter(locale, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }).format(d);
}

export function formatDate(value: TimeInput, locale?: string): string {
  const d = toDate(value);
  if (!d) return "—";
  return formatter(locale, { month: "short", day: "numeric", year: "numeric" }).format(d);
}

export function greeting(at: TimeInput = new Date()): string {
  const hour = (toDate(at) ?? new Date()).getHours();
  if (hour < 5) return "Working late";
  if (hour < 12) return "Good morning";
  if (hour < 17) return "Good afternoon";
  return "Good evening";
}

export function useModKey(): string {
  const ua = typeof navigator === "undefined" ? "" : (navigator.userAgent ?? "");
  return /mac/i.test(ua) ? "⌘" : "Ctrl+";
}
