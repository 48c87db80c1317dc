// A PDF's text with pdf.js, its parser in this same thread (its "fake worker"): this
// module runs inside the extraction worker, already off the page's thread. Reading stops
// once the kept length is reached, and everything pdf.js decodes counts against a budget
// (the build adds the charge to pdf.js's decoder, see tooling/pdfDecodeBudget.ts).

import * as parser from "pdfjs-dist/legacy/build/pdf.worker.mjs";
import { getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";
import { cleanExtractedText, pageText, type PdfTextItem } from "./documentText";
import { InflateBudget, PDF_DECODE_LIMIT, TooMuchDataError } from "./inflateBudget";

// pdf.js runs its parser in-thread when it finds it here.
(globalThis as unknown as { pdfjsWorker: unknown }).pdfjsWorker = parser;

type PdfDocument = Awaited<ReturnType<typeof getDocument>["promise"]>;
type PdfPage = Awaited<ReturnType<PdfDocument["getPage"]>>;

declare global {
  /** Called by pdf.js's decoder (as patched at build time) before its buffer grows to `bytes`. */
  var movraChargeDecoded: ((bytes: number) => void) | undefined;
}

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

/**
 * The pages' texts joined by a blank line, up to the page where the cleaned text reaches
 * `keep` characters: later pages would only be cut off.
 */
export async function pdfText(bytes: Uint8Array, keep: number, decodeLimit = PDF_DECODE_LIMIT): Promise<string> {
  const budget = new InflateBudget(decodeLimit);
  globalThis.movraChargeDecoded = (size) => budget.spend(size);
  // pdf.js inflates with the platform's DecompressionStream when there is one, a whole
  // stream at once and outside the budget; without it, its own decoder is used.
  const platformInflate = Object.getOwnPropertyDescriptor(globalThis, "DecompressionStream");
  Object.defineProperty(globalThis, "DecompressionStream", { configurable: true, writable: true, value: undefined });
  const task = getDocument({ data: bytes, isEvalSupported: false, useSystemFonts: false, disableFontFace: true, stopAtErrors: false });
  try {
    const doc = await task.promise;
    const pages: string[] = [];
    let kept = 0;
    for (let n = 1; n <= doc.numPages && kept < keep; n++) {
      const page = await doc.getPage(n);
      try {
        const text = pageText(await textItems(page));
        pages.push(text);
        kept += cleanExtractedText(text).length + 2;
      } finally {
        page.cleanup();
      }
      // pdf.js goes on past errors in a page; past the budget, every decode fails.
      if (budget.exceeded) throw new TooMuchDataError();
    }
    return pages.join("\n\n");
  } catch (error) {
    throw budget.exceeded ? new TooMuchDataError() : error;
  } finally {
    await task.destroy();
    if (platformInflate) Object.defineProperty(globalThis, "DecompressionStream", platformInflate);
    else Reflect.deleteProperty(globalThis, "DecompressionStream");
    globalThis.movraChargeDecoded = undefined;
  }
}
