// The PDF reader's worker: pdf.js with its parser in this same thread (its "fake worker"),
// which is already off the page's thread. Answers {id, text} or {id, error}.

import * as parser from "pdfjs-dist/legacy/build/pdf.worker.mjs";
import { getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";
import { pageText, type PdfTextItem } from "./documentText";

// pdf.js runs its parser in-thread when it finds it here.
(globalThis as unknown as { pdfjsWorker: unknown }).pdfjsWorker = parser;

type PdfDocument = Awaited<ReturnType<typeof getDocument>["promise"]>;
type PdfPage = Awaited<ReturnType<PdfDocument["getPage"]>>;

/**
 * A page's text items, read from pdf.js's stream with a reader: getTextContent iterates the
 * stream with for-await, which WebKitGTK's ReadableStream does not offer.
 */
async function textItems(page: PdfPage): Promise<PdfTextItem[]> {
  const reader = page.streamTextContent().getReader();
  const items: PdfTextItem[] = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return items;
    items.push(...((value as { items?: PdfTextItem[] })?.items ?? []));
  }
}

async function extract(bytes: Uint8Array): Promise<string> {
  const task = getDocument({ data: bytes, isEvalSupported: false, useSystemFonts: false, disableFontFace: true, stopAtErrors: false });
  try {
    const doc = await task.promise;
    const pages: string[] = [];
    for (let n = 1; n <= doc.numPages; n++) {
      const page = await doc.getPage(n);
      try {
        pages.push(pageText(await textItems(page)));
      } finally {
        page.cleanup();
      }
    }
    return pages.join("\n\n");
  } finally {
    await task.destroy();
  }
}

function messageOf(error: unknown): string {
  const name = error instanceof Error ? error.name : "";
  if (name === "PasswordException") return "This PDF is password-protected. Remove the password and upload it again.";
  if (name === "InvalidPDFException" || name === "FormatError") return "This file is not a readable PDF.";
  return "Could not extract resume text";
}

self.onmessage = async (e: MessageEvent<{ id: number; bytes: Uint8Array }>) => {
  const { id, bytes } = e.data;
  try {
    self.postMessage({ id, text: await extract(bytes) });
  } catch (error) {
    self.postMessage({ id, error: messageOf(error) });
  }
};
