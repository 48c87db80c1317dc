// The workspace's camel-case records and the one normaliser per table that builds them.
// Rows written by older releases used other column names; the normalisers accept both.

export interface WorkspaceUser {
  id: string;
  email: string;
  avatarUrl?: string;
  role?: string;
  location?: string;
  bio?: string;
  username: string;
  source: "supabase";
  accountRole: "admin" | "user";
  name: string;
  firstName: string;
}

export type DocType = "resume" | "meeting_notes";

export interface WorkspaceDocument {
  id: string;
  title: string;
  content: string;
  fileType: string;
  fileSize: number;
  isPrimary: boolean;
  isArchived: boolean;
  createdAt: string;
  docType: DocType;
  tags: string[];
  projectContext: string;
  previewDataUrl?: string;
}

export interface MeetingRecord {
  _id?: string;
  id?: string;
  company: string;
  createdAt?: string;
  notes?: string;
  customInstructions?: string;
  resumeId?: string;
  resumeText?: string;
  projectContext?: string;
  isAssistant: boolean;
}

export interface QaRecord {
  id?: string;
  question: string;
  answer: string;
  sortOrder?: number;
  createdAt?: string;
  timestamp?: number | string;
  screenshots?: string[];
}

export interface HistoryItem {
  _id?: string;
  id?: string;
  company?: string;
  createdAt?: string;
  meetingId?: string;
  customInstructions?: string;
  resumeText?: string;
  transcript?: unknown[];
  qaRecords?: QaRecord[];
  duration?: number;
  aiResponsesCount?: number;
  historyDetailLoaded?: boolean;
  role?: string;
  date?: string;
  type?: string;
  jobDescription?: string;
  sessionType?: string;
}

export type Row = Record<string, unknown>;

export function asRow(value: unknown): Row {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Row) : {};
}

const str = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
/** Identifiers may come back as numbers from older tables; keys are always text. */
const idText = (v: unknown): string | undefined =>
  typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : undefined;
const firstStr = (row: Row, ...names: string[]): string | undefined => {
  for (const n of names) {
    const v = str(row[n]);
    if (v !== undefined) return v;
  }
  return undefined;
};

/**
 * The current user from the authentication service's user and the `profiles` row (none
 * when it could not be read): the profile's fields first, then the user's metadata.
 */
export function buildWorkspaceUser(
  user: { id: string; email?: string | null; user_metadata?: Row | null },
  profile: Row | null,
): WorkspaceUser {
  const meta = asRow(user.user_metadata);
  const email = typeof user.email === "string" ? user.email : "";
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
  const localPart = email.split("@")[0] ?? "";
  const name = (text(profile?.full_name) ?? text(meta.full_name) ?? text(meta.name) ?? email).trim() || localPart || "Operator";
  const firstName = name.split(" ").find((w) => w !== "") ?? "Operator";
  return {
    id: user.id,
    email,
    avatarUrl: text(meta.avatar_url),
    role: text(profile?.role) ?? text(meta.role),
    location: text(meta.location),
    bio: text(profile?.bio) ?? text(meta.bio),
    username: text(profile?.username) ?? text(meta.user_name) ?? text(meta.preferred_username) ?? localPart,
    source: "supabase",
    accountRole: profile?.account_role === "admin" ? "admin" : "user",
    name,
    firstName,
  };
}

/** The key of a meeting or history item. */
export function recordKey(item: { _id?: unknown; id?: unknown } | null | undefined): string {
  return idText(item?._id) || idText(item?.id) || "";
}

export function normalizeMeeting(value: unknown): MeetingRecord {
  const row = asRow(value);
  const id = idText(row.id) ?? idText(row._id);
  const assistant = row.is_assistant ?? row.isAssistant;
  return {
    _id: id,
    id,
    company: str(row.company) ?? "",
    createdAt: firstStr(row, "created_at", "createdAt"),
    notes: firstStr(row, "notes", "custom_instructions"),
    customInstructions: firstStr(row, "custom_instructions", "customInstructions"),
    resumeId: idText(row.resume_id) ?? idText(row.resumeId),
    resumeText: firstStr(row, "resume_text", "resumeText"),
    projectContext: firstStr(row, "project_context", "projectContext"),
    isAssistant: assistant === true || assistant === "true",
  };
}

function finiteNonZero(v: unknown): number | undefined {
  return typeof v === "number" && Number.isFinite(v) && v !== 0 ? v : undefined;
}

function durationOf(row: Row, transcript: unknown[] | undefined): number {
  const own = finiteNonZero(row.duration);
  if (own !== undefined) return own;
  const analytics = Array.isArray(row.session_analytics) ? asRow(row.session_analytics[0]) : {};
  if (typeof analytics.total_speaking_time_seconds === "number" && Number.isFinite(analytics.total_speaking_time_seconds)) {
    return analytics.total_speaking_time_seconds;
  }
  if (transcript && transcript.length > 1) {
    const stamps = transcript
      .map((e) => asRow(e).timestamp)
      .filter((t): t is number => typeof t === "number" && Number.isFinite(t) && t > 0);
    if (stamps.length > 1) {
      const span = Math.max(...stamps) - Math.min(...stamps);
      return stamps[0] > 1e12 ? Math.floor(span / 1000) : span;
    }
  }
  return 0;
}

function childCount(questions: unknown): number | undefined {
  const holder = Array.isArray(questions) ? asRow(questions[0]) : asRow(questions);
  return typeof holder.count === "number" && holder.count > 0 ? holder.count : undefined;
}

export function normalizeQaRecord(value: unknown): QaRecord {
  const row = asRow(value);
  return {
    id: idText(row.id),
    question: str(row.question) ?? "",
    answer: str(row.answer) ?? "",
    sortOrder: typeof row.sort_order === "number" ? row.sort_order : typeof row.sortOrder === "number" ? row.sortOrder : undefined,
    createdAt: firstStr(row, "created_at", "createdAt"),
    timestamp: typeof row.timestamp === "number" || typeof row.timestamp === "string" ? row.timestamp : undefined,
    screenshots: Array.isArray(row.screenshots) ? row.screenshots.filter((s): s is string => typeof s === "string") : [],
  };
}

export function normalizeHistory(value: unknown): HistoryItem {
  const row = asRow(value);
  const id = idText(row.id) ?? idText(row._id);
  const transcript = Array.isArray(row.transcript) ? row.transcript : undefined;
  const qaRecords = Array.isArray(row.qaRecords) ? row.qaRecords.map(normalizeQaRecord) : undefined;
  const aiResponsesCount =
    finiteNonZero(row.ai_responses_count) ??
    childCount(row.questions ?? row.session_qna) ??
    qaRecords?.length ??
    (typeof row.aiResponsesCount === "number" && Number.isFinite(row.aiResponsesCount) ? row.aiResponsesCount : 0);
  return {
    _id: id,
    id,
    company: str(row.company),
    createdAt: firstStr(row, "created_at", "createdAt"),
    meetingId: idText(row.meeting_id) ?? idText(row.meetingId),
    customInstructions: firstStr(row, "custom_instructions", "customInstructions"),
    resumeText: firstStr(row, "resume_text", "resumeText"),
    transcript,
    qaRecords,
    duration: durationOf(row, transcript),
    aiResponsesCount,
    role: str(row.role),
    date: str(row.date),
    type: str(row.type),
    jobDescription: firstStr(row, "job_description", "jobDescription"),
    sessionType: firstStr(row, "session_type", "sessionType"),
  };
}

export function dropUndefined<T extends object>(value: T): T {
  const out = {} as T;
  for (const [k, v] of Object.entries(value)) if (v !== undefined) (out as Row)[k] = v;
  return out;
}

function boolOf(v: unknown): boolean {
  return v === true || v === "true";
}

function tagsOf(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((t): t is string => typeof t === "string") : [];
}

export function normalizeDocument(value: unknown): WorkspaceDocument {
  const row = asRow(value);
  const tags = tagsOf(row.tags);
  const size = Number(row.file_size ?? row.size ?? 0);
  return {
    id: idText(row.id) ?? "",
    title: firstStr(row, "title", "name") ?? "Untitled document",
    content: firstStr(row, "content", "resume_text", "text") ?? "",
    fileType: firstStr(row, "file_type", "mime_type") ?? "text/plain",
    fileSize: Number.isFinite(size) ? size : 0,
    isPrimary: boolOf(row.is_primary),
    isArchived: boolOf(row.is_archived),
    createdAt: firstStr(row, "created_at") ?? new Date().toISOString(),
    docType: row.doc_type === "meeting_notes" || tags.includes("meeting_notes") ? "meeting_notes" : "resume",
    tags,
    projectContext: str(row.project_context) ?? "",
  };
}

/** The record the application-wide realtime channel builds from a `resumes` row. */
export function documentFromRealtime(value: unknown): Partial<WorkspaceDocument> & { id: string } {
  const row = asRow(value);
  const size = Number(row.file_size ?? 0);
  return dropUndefined({
    id: idText(row.id) ?? "",
    title: str(row.title) ?? "Untitled",
    content: firstStr(row, "content", "resume_text", "text") ?? "",
    fileType: str(row.file_type) ?? "text/plain",
    fileSize: Number.isFinite(size) ? size : 0,
    previewDataUrl: str(row.file_url),
    isArchived: boolOf(row.is_archived),
    createdAt: str(row.created_at) ?? new Date().toISOString(),
    docType: row.doc_type === "meeting_notes" ? ("meeting_notes" as const) : ("resume" as const),
    isPrimary: boolOf(row.is_primary),
    tags: tagsOf(row.tags),
  });
}
