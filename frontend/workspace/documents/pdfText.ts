// PDF text, page by page, with pdf.js parsing in its worker (one of the front end's assets).

// The legacy build: the modern one relies on features the hosts' webviews do not all have yet.
import { GlobalWorkerOptions, getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";
import workerUrl from "pdfjs-dist/legacy/build/pdf.worker.min.mjs?url";
import { pageText, type PdfTextItem } from "./documentText";

GlobalWorkerOptions.workerSrc = workerUrl;

type PdfPage = Awaited<ReturnType<Awaited<ReturnType<typeof getDocument>["promise"]>["getPage"]>>;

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

export async function pdfText(bytes: Uint8Array): Promise<string> {
  const task = getDocument({ data: bytes, isEvalSupported: false, useSystemFonts: false, stopAtErrors: false });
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
  } catch (error) {
    const name = error instanceof Error ? error.name : "";
    if (name === "PasswordException")
      throw new Error("This PDF is password-protected. Remove the password and upload it again.", { cause: error });
    if (name === "InvalidPDFException" || name === "FormatError") throw new Error("This file is not a readable PDF.", { cause: error });
    throw error;
  } finally {
    await task.destroy();
  }
}
