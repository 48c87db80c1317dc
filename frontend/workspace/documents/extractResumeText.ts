// The readable text of an uploaded resume. The PDF and DOCX readers are large, so each is
// loaded the first time a file of its kind arrives; PDF parsing runs in a worker.

import {
  NO_DOCX_TEXT_MESSAGE,
  NO_PDF_TEXT_MESSAGE,
  TOO_LARGE_MESSAGE,
  UNSUPPORTED_MESSAGE,
  MAX_RESUME_FILE_SIZE_BYTES,
  cleanExtractedText,
  resumeFileKind,
} from "./documentText";

export { MAX_RESUME_FILE_SIZE_BYTES, isSupportedResumeFile } from "./documentText";

/** Loads the PDF reader and starts its worker while the user is still choosing a file. */
export function preparePdfReader(): void {
  void import("./pdfWorkerClient").then((m) => m.startPdfWorker()).catch(() => undefined);
}

export async function extractResumeText(file: File): Promise<string> {
  if (file.size >= MAX_RESUME_FILE_SIZE_BYTES) throw new Error(TOO_LARGE_MESSAGE);
  const kind = resumeFileKind(file.name);
  if (!kind) throw new Error(UNSUPPORTED_MESSAGE);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const raw =
    kind === "pdf"
      ? await (await import("./pdfWorkerClient")).startPdfWorker().extract(bytes)
      : await (await import("./docxText")).docxText(bytes);
  const text = cleanExtractedText(raw);
  if (!text) throw new Error(kind === "pdf" ? NO_PDF_TEXT_MESSAGE : NO_DOCX_TEXT_MESSAGE);
  return text;
}
