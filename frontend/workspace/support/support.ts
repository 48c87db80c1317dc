// Support requests (rows of `feedback`), the diagnostics attached to issue reports, and
// the e-mail fallbacks that carry the same text.

import type { SupabaseClient } from "@supabase/supabase-js";
import { desktopBridge } from "../../bridge/desktopBridge";
import { appInfo, isHost } from "../../bridge/host";
import { asRow } from "../records";
import { SUPPORT_EMAIL, GMAIL_COMPOSE_URL } from "./supportSettings";

export type Diagnostics = Array<[label: string, value: string]>;
export type RequestKind = "message" | "issue";

export interface SupportRequest {
  id: string;
  type: string;
  category: string | null;
  title: string | null;
  content: string;
  email: string | null;
  isResolved: boolean;
  createdAt: string;
}

export const SIGNED_OUT_MESSAGE = "You're signed out — sign in again.";
export const SEND_FAILED_MESSAGE = "We couldn't send that. Please email us instead.";
const COLUMNS = "id, type, category, title, content, email, is_resolved, created_at";

export async function collectDiagnostics(extra: Diagnostics = []): Promise<Diagnostics> {
  const inHost = isHost();
  let version = "web";
  if (inHost) {
    try {
      const info = await appInfo();
      version = typeof info?.version === "string" && info.version ? info.version : "desktop (unknown)";
    } catch {
      version = "desktop (unknown)";
    }
  }
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  let zone = "unknown";
  try {
    zone = Intl.DateTimeFormat().resolvedOptions().timeZone || "unknown";
  } catch {
    // No time-zone data.
  }
  return [
    ["Surface", inHost ? "Desktop app" : "Web dashboard"],
    ["App version", version],
    ["Platform", nav ? `${nav.platform || "unknown"} · ${nav.language}` : "unknown"],
    ["User agent", nav?.userAgent || "unknown"],
    ["Time zone", zone],
    ["Reported at", new Date().toISOString()],
    ...extra,
  ];
}

export function formatDiagnostics(diagnostics: Diagnostics): string {
  return diagnostics.map(([label, value]) => `${label}: ${value}`).join("\n");
}

export function composeBody(message: string, meta: Diagnostics = [], diagnostics?: Diagnostics): string {
  const parts: string[] = [];
  const metaLines = meta.filter(([, v]) => v !== "").map(([l, v]) => `${l}: ${v}`);
  if (metaLines.length) parts.push(metaLines.join("\n"));
  if (message.trim()) parts.push(message.trim());
  if (diagnostics) parts.push(`— Diagnostics —\n${formatDiagnostics(diagnostics)}`);
  return parts.join("\n\n");
}

export function ticketRef(id: string): string {
  return `#${id.replace(/-/g, "").slice(0, 6).toUpperCase()}`;
}

export function mailtoUrl(subject: string, body: string, address: string = SUPPORT_EMAIL): string {
  return `mailto:${encodeURIComponent(address).replace(/%40/g, "@")}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

export function gmailUrl(subject: string, body: string, address: string = SUPPORT_EMAIL): string {
  return `${GMAIL_COMPOSE_URL}?view=cm&fs=1&to=${encodeURIComponent(address)}&su=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

export function openSupportUrl(url: string): void {
  if (isHost()) {
    void desktopBridge.openExternal(url);
    return;
  }
  if (url.startsWith("mailto:")) window.location.href = url;
  else void desktopBridge.openExternal(url);
}

export function toSupportRequest(value: unknown): SupportRequest {
  const row = asRow(value);
  const text = (v: unknown) => (typeof v === "string" ? v : null);
  return {
    id: String(row.id ?? ""),
    type: text(row.type) ?? "message",
    category: text(row.category),
    title: text(row.title),
    content: text(row.content) ?? "",
    email: text(row.email),
    isResolved: row.is_resolved === true,
    createdAt: text(row.created_at) ?? new Date().toISOString(),
  };
}

export interface SubmitInput {
  kind: RequestKind;
  category: string;
  title: string;
  body: string;
  email?: string | null;
  appVersion?: string | null;
}

export function createSupportRequests(client: SupabaseClient, inHost: () => boolean = isHost) {
  async function currentUser() {
    const { data } = await client.auth.getUser();
    return data?.user ?? null;
  }
  return {
    async submitSupportRequest(input: SubmitInput): Promise<SupportRequest> {
      const user = await currentUser();
      if (!user) throw new Error(SIGNED_OUT_MESSAGE);
      const { data, error } = await client
        .from("feedback")
        .insert({
          user_id: user.id,
          type: input.kind,
          category: input.category.slice(0, 50),
          title: input.title.trim().slice(0, 200),
          content: input.body,
          email: input.email?.trim() || user.email || null,
          app_version: input.appVersion || null,
          surface: inHost() ? "desktop" : "web",
        })
        .select(COLUMNS)
        .single();
      if (error || !data) throw new Error(error?.message || SEND_FAILED_MESSAGE);
      return toSupportRequest(data);
    },

    async listMySupportRequests(): Promise<SupportRequest[]> {
      const user = await currentUser();
      if (!user) return [];
      const { data, error } = await client
        .from("feedback")
        .select(COLUMNS)
        .eq("user_id", user.id)
        .in("type", ["message", "issue"])
        .order("created_at", { ascending: false })
        .limit(50);
      if (error) throw new Error(error.message);
      return (data ?? []).map(toSupportRequest);
    },
  };
}
