// PDF text, page by page, with pdf.js parsing in its worker (one of the front end's assets).

import { GlobalWorkerOptions, getDocument } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { pageText, type PdfTextItem } from "./documentText";

GlobalWorkerOptions.workerSrc = workerUrl;

export async function pdfText(bytes: Uint8Array): Promise<string> {
  const task = getDocument({ data: bytes, isEvalSupported: false, useSystemFonts: false, stopAtErrors: false });
  try {
    const doc = await task.promise;
    const pages: string[] = [];
    for (let n = 1; n <= doc.numPages; n++) {
      const page = await doc.getPage(n);
      try {
        const content = await page.getTextContent();
        pages.push(pageText(content.items as PdfTextItem[]));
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
