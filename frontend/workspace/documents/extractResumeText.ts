// The readable text of an uploaded resume, read in a worker of its own (see
// extractorClient.ts); the PDF and DOCX readers load there, not in the page.

import { MAX_DOCUMENT_CHARS } from "../documents";
import {
  NO_DOCX_TEXT_MESSAGE,
  NO_PDF_TEXT_MESSAGE,
  TOO_LARGE_MESSAGE,
  UNSUPPORTED_MESSAGE,
  MAX_RESUME_FILE_SIZE_BYTES,
  cleanExtractedText,
  resumeFileKind,
} from "./documentText";
import { extractInWorker } from "./extractorClient";

export { MAX_RESUME_FILE_SIZE_BYTES, isSupportedResumeFile } from "./documentText";
export { prepareExtractor, releaseExtractor } from "./extractorClient";

/** The cleaned text, at most the stored length; `signal` stops the reading. */
export async function extractResumeText(file: File, signal?: AbortSignal): Promise<string> {
  if (file.size >= MAX_RESUME_FILE_SIZE_BYTES) throw new Error(TOO_LARGE_MESSAGE);
  const kind = resumeFileKind(file.name);
  if (!kind) throw new Error(UNSUPPORTED_MESSAGE);
  const bytes = new Uint8Array(await file.arrayBuffer());
  signal?.throwIfAborted();
  const text = cleanExtractedText(await extractInWorker({ kind, bytes, keep: MAX_DOCUMENT_CHARS }, signal)).slice(0, MAX_DOCUMENT_CHARS);
  if (!text) throw new Error(kind === "pdf" ? NO_PDF_TEXT_MESSAGE : NO_DOCX_TEXT_MESSAGE);
  return text;
}
