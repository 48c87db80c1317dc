// The context of a live session or an assistant, as the forms on Home and Assistants edit it.

import { recordKey, type MeetingRecord, type WorkspaceDocument } from "../records";

export interface ContextForm {
  company: string;
  resumeId: string;
  resumeText: string;
  notes: string;
  projectContext: string;
}

export const EMPTY_CONTEXT_FORM: ContextForm = { company: "", resumeId: "", resumeText: "", notes: "", projectContext: "" };

export type AssistantIntent = "create" | "edit" | "launch-saved" | "launch-instant";

export function assistantIdOf(meeting: MeetingRecord | null | undefined): string {
  return recordKey(meeting);
}

export function contextFromDocument(doc: WorkspaceDocument | null | undefined, form: ContextForm): Partial<ContextForm> {
  if (!doc) return { resumeId: "" };
  return { resumeId: doc.id, resumeText: doc.content, projectContext: doc.projectContext || form.projectContext };
}

function linkedDocument(meeting: MeetingRecord, documents: WorkspaceDocument[]): WorkspaceDocument | undefined {
  return meeting.resumeId ? documents.find((d) => d.id === meeting.resumeId) : undefined;
}

export function formFromAssistant(meeting: MeetingRecord, documents: WorkspaceDocument[]): ContextForm {
  const doc = linkedDocument(meeting, documents);
  return {
    company: meeting.company || "",
    notes: meeting.customInstructions || meeting.notes || "",
    resumeId: meeting.resumeId || "",
    resumeText: (doc?.content ? doc.content : meeting.resumeText) || "",
    projectContext: meeting.projectContext || doc?.projectContext || "",
  };
}

export function isSameForm(a: ContextForm, b: ContextForm): boolean {
  return (
    a.company.trim() === b.company.trim() &&
    a.resumeText.trim() === b.resumeText.trim() &&
    a.notes.trim() === b.notes.trim() &&
    a.projectContext.trim() === b.projectContext.trim() &&
    a.resumeId === b.resumeId
  );
}

export function isFormComplete(form: ContextForm): boolean {
  return form.company.trim() !== "" && form.resumeText.trim() !== "";
}

export function interviewLaunchDocumentLabel(doc: Pick<WorkspaceDocument, "docType" | "title">): string {
  return `${doc.docType === "meeting_notes" ? "Meeting note" : "Resume"} - ${doc.title}`;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "Movra Assistant 2025-03-03 09:05 PM" in local time. */
export function buildDefaultInterviewSessionName(at: Date = new Date()): string {
  const hour = at.getHours() % 12 === 0 ? 12 : at.getHours() % 12;
  const date = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  return `Movra Assistant ${date} ${two(hour)}:${two(at.getMinutes())} ${at.getHours() < 12 ? "AM" : "PM"}`;
}

/** What an assistant answers from: the linked document's title, else "Custom context" when it has text, else none. */
export function assistantContextLabel(meeting: MeetingRecord, documents: WorkspaceDocument[]): string | null {
  const doc = linkedDocument(meeting, documents);
  if (doc) return doc.title;
  return hasContext(meeting, documents) ? "Custom context" : null;
}

export function hasContext(meeting: MeetingRecord, documents: WorkspaceDocument[]): boolean {
  const doc = linkedDocument(meeting, documents);
  return Boolean(meeting.resumeText?.trim() || doc?.content?.trim());
}

/** The default document of an instant session: the primary resume, else the first resume, else the first document. */
export function defaultDocument(documents: WorkspaceDocument[]): WorkspaceDocument | undefined {
  const resumes = documents.filter((d) => d.docType === "resume");
  return resumes.find((d) => d.isPrimary) ?? resumes[0] ?? documents[0];
}

/** Newest first by creation time (text order, as the service writes ISO times). */
export function newestFirst<T extends { createdAt?: string }>(items: T[]): T[] {
  return [...items].sort((a, b) => ((b.createdAt ?? "") > (a.createdAt ?? "") ? 1 : (b.createdAt ?? "") < (a.createdAt ?? "") ? -1 : 0));
}
