// The extraction worker: one file's text, PDF or DOCX. The page starts a worker per file
// and ends it when the file is done or the user leaves, which also ends whatever the
// readers were still doing. Answers {extracted: text} or {failed: message}; pdf.js, loaded
// into a worker, also speaks on the worker's port, and the page ignores what it says.

import { TooMuchDataError } from "./inflateBudget";
import type { ResumeFileKind } from "./documentText";

export interface ExtractRequest {
  kind: ResumeFileKind;
  bytes: Uint8Array;
  /** Characters kept of the text; a PDF is read only as far as that. */
  keep: number;
}

function messageOf(error: unknown): string {
  if (error instanceof TooMuchDataError) return error.message;
  const name = error instanceof Error ? error.name : "";
  if (name === "PasswordException") return "This PDF is password-protected. Remove the password and upload it again.";
  if (name === "InvalidPDFException" || name === "FormatError") return "This file is not a readable PDF.";
  if (error instanceof Error && error.message === "This file is not a readable DOCX document.") return error.message;
  console.warn("Text extraction failed:", error);
  return "Could not extract resume text";
}

self.onmessage = async (e: MessageEvent<ExtractRequest>) => {
  const { kind, bytes, keep } = e.data;
  try {
    const text =
      kind === "pdf" ? await (await import("./pdfText")).pdfText(bytes, keep) : await (await import("./docxText")).docxText(bytes);
    self.postMessage({ extracted: text });
  } catch (error) {
    self.postMessage({ failed: messageOf(error) });
  }
};
