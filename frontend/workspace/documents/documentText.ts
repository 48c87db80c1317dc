// Rules for the text of documents: which files are read, how extracted text is cleaned,
// how words are counted and what a new document is called.

import type { DocType } from "../records";

export const MAX_RESUME_FILE_SIZE_BYTES = 10_485_760;
export const RESUME_FILE_ACCEPT = ".pdf,.docx,application/pdf,application/vnd.openxmlformats-officedocument.wordprocessingml.document";

export const TOO_LARGE_MESSAGE = "Resume files must be smaller than 10 MB.";
export const UNSUPPORTED_MESSAGE = "Upload a PDF or DOCX resume.";
export const NO_PDF_TEXT_MESSAGE = "No readable text was found. Scanned-image PDFs are not supported yet.";
export const NO_DOCX_TEXT_MESSAGE = "No readable text was found in this DOCX file.";
export const TOO_MUCH_DATA_MESSAGE = "This file unpacks to far more data than a resume holds, so it was not read.";

export type ResumeFileKind = "pdf" | "docx";

/** "pdf" or "docx" by the part of the name after the last ".", any case; null otherwise. */
export function resumeFileKind(name: string): ResumeFileKind | null {
  const dot = name.lastIndexOf(".");
  if (dot < 0) return null;
  const ext = name.slice(dot + 1).toLowerCase();
  return ext === "pdf" || ext === "docx" ? ext : null;
}

export function isSupportedResumeFile(file: { name: string }): boolean {
  return resumeFileKind(file.name) !== null;
}

/** Why a file is refused before it is read, or null. */
export function refusalOf(file: { name: string; size: number }): string | null {
  if (file.size >= MAX_RESUME_FILE_SIZE_BYTES) return TOO_LARGE_MESSAGE;
  if (!isSupportedResumeFile(file)) return UNSUPPORTED_MESSAGE;
  return null;
}

// Horizontal white space: any white space but CR and LF.
const H = "[^\\S\\r\\n]";

/** NULs out, no spaces at line ends or starts, single spaces, at most one blank line, trimmed. */
export function cleanExtractedText(text: string): string {
  return text
    .replace(/\0/g, "")
    .replace(new RegExp(`${H}+(?=\\r?\\n)`, "g"), "")
    .replace(new RegExp(`(\\n)${H}+`, "g"), "$1")
    .replace(new RegExp(`${H}{2,}`, "g"), " ")
    .replace(/(?:\r?\n){3,}/g, "\n\n")
    .trim();
}

export interface PdfTextItem {
  str?: string;
  hasEOL?: boolean;
}

/** One page's text: each item's string, then a line break when it ends a line, else a space. */
export function pageText(items: PdfTextItem[]): string {
  let out = "";
  for (const item of items) {
    if (typeof item.str !== "string") continue;
    out += item.str + (item.hasEOL ? "\n" : " ");
  }
  return out;
}

export function wordCount(text: string | null | undefined): number {
  const t = (text ?? "").trim();
  return t === "" ? 0 : t.split(/\s+/).length;
}

export function docTypeLabel(type: DocType): string {
  return type === "meeting_notes" ? "Meeting note" : "Resume";
}

/** "Resume · Mar 3, 2025" with today's local date. */
export function defaultDocumentTitle(type: DocType, now: Date = new Date(), locale?: string): string {
  return `${docTypeLabel(type)} · ${now.toLocaleDateString(locale, { month: "short", day: "numeric", year: "numeric" })}`;
}

/** The file's name without a trailing ".pdf" or ".docx", any case. */
export function titleFromFileName(name: string): string {
  return name.replace(/\.(pdf|docx)$/i, "");
}
