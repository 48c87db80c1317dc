// The document readers in Chromium, in their worker and with the release build's decode
// budget, against generated hostile files: bombs stop at the budget with a clear message,
// a long PDF is read only as far as what is kept, and giving up ends the worker.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MAX_DOCUMENT_CHARS } from "../../workspace/documents";
import { TOO_MUCH_DATA_MESSAGE } from "../../workspace/documents/documentText";
import { servePagesInChromium } from "./chromium";
import { docx, paragraph, pdfFlateBomb, pdfOfPages } from "./documentFixtures";

const pages = servePagesInChromium();
let page: Page;

beforeAll(async () => {
  page = await pages.context.newPage();
  page.on("pageerror", (e) => console.log("[page error]", e.message));
  await page.goto(`${pages.origin}/tests/browser/documents-probe`);
  await page.waitForFunction(() => document.title === "documents probe ready");
});

afterAll(async () => {
  await page?.close();
});

const extract = (name: string, bytes: Buffer) =>
  page.evaluate(([n, b]) => window.documentsProbe.extract(n, b), [name, bytes.toString("base64")] as const);

describe("reading uploaded documents", () => {
  it.each([
    [
      "a plain DOCX",
      "Grace.docx",
      () => docx(paragraph("Grace Hopper") + paragraph("Compiler pioneer")),
      { text: "Grace Hopper\n\nCompiler pioneer" },
    ],
    // 1 MB of document XML per 1 KB of file: 40 MB unpacked from a 40 KB file.
    ["a DOCX zip bomb", "bomb.docx", () => docx(Buffer.alloc(40 * 1024 * 1024, 0x20)), { error: TOO_MUCH_DATA_MESSAGE }],
    ["a PDF whose page inflates to 96 MB", "bomb.pdf", () => pdfFlateBomb(96 * 1024 * 1024), { error: TOO_MUCH_DATA_MESSAGE }],
    ["a plain PDF", "cv.pdf", () => pdfOfPages(2, "Grace Hopper", 1), { text: "Grace Hopper\n\nGrace Hopper" }],
  ])("%s", { timeout: 90_000 }, async (_what, name, build, expected) => {
    expect(await extract(name, build())).toEqual(expected);
  });

  it("reads a long PDF only as far as the text that is kept", { timeout: 90_000 }, async () => {
    // 100 pages of 1,000 characters: about half of them make the kept length.
    const line = "x".repeat(49);
    const raw = await page.evaluate(([b, keep]) => window.documentsProbe.rawPdf(b, keep), [
      pdfOfPages(100, line, 20).toString("base64"),
      MAX_DOCUMENT_CHARS,
    ] as const);
    expect(raw.length).toBeGreaterThanOrEqual(MAX_DOCUMENT_CHARS);
    expect(raw.length).toBeLessThan(MAX_DOCUMENT_CHARS + 2 * 1_000);
  });

  it("giving up a file ends its worker", { timeout: 90_000 }, async () => {
    const started = page.waitForEvent("worker");
    await page.evaluate((b) => window.documentsProbe.start("many pages.pdf", b), pdfOfPages(20_000).toString("base64"));
    const worker = await started;
    const closed = new Promise<void>((resolve) => worker.once("close", () => resolve()));
    expect(await page.evaluate(() => window.documentsProbe.stop())).toBe("AbortError");
    await closed;
  });
});
