import { describe, expect, it } from "vitest";
import type { HistoryItem } from "../records";
import { answerSegments, layoutSessionPdf, pdfDuration, proseParagraphs, sessionPdfFileName, type PdfWriter } from "./sessionPdf";

describe("sessionPdfFileName", () => {
  it.each([
    [{ company: "A/B Test: Round #1", createdAt: "2025-03-04T23:30:00Z" }, "AB-Test-Round-1-2025-03-04.pdf"],
    [{ createdAt: "2025-03-04T10:00:00Z" }, "session-2025-03-04.pdf"],
    [{ company: "<script>alert(1)</script>" }, "scriptalert1script-export.pdf"],
    [{ company: "!!!", createdAt: "nope" }, "session-export.pdf"],
    [{ company: "x".repeat(80), createdAt: "2025-01-01T00:00:00Z" }, `${"x".repeat(60)}-2025-01-01.pdf`],
  ])("%j → %s", (item, name) => {
    expect(sessionPdfFileName(item)).toBe(name);
  });
});

describe("answer text", () => {
  it("drops the language line of a fenced block", () => {
    expect(answerSegments("Use this:\n```python\nprint(1)\n```\nDone")).toEqual([
      { code: false, text: "Use this:\n" },
      { code: true, text: "print(1)" },
      { code: false, text: "\nDone" },
    ]);
  });

  it("an empty answer is a dash", () => {
    expect(answerSegments("  ")).toEqual([{ code: false, text: "—" }]);
  });

  it("turns list markers into bullets and whole-bold lines into headings", () => {
    expect(proseParagraphs("**Summary**\n- one **two**\n1. first\n\nplain **b** text")).toEqual([
      [
        { text: "Summary", bold: true, size: 11 },
        { text: "• one two", bold: false, size: 10.5 },
        { text: "1. first", bold: false, size: 10.5 },
      ],
      [{ text: "plain b text", bold: false, size: 10.5 }],
    ]);
  });

  it.each([
    [0, "0m"],
    [undefined, "0m"],
    [45, "45s"],
    [125, "2m 05s"],
  ])("duration %s → %s", (s, text) => {
    expect(pdfDuration(s)).toBe(text);
  });
});

/** Records what would be drawn; text wraps every 80 characters. */
function recorder() {
  const texts: Array<{ text: string; y: number; page: number }> = [];
  let page = 1;
  let images = 0;
  const writer: PdfWriter = {
    setFont: () => undefined,
    setFontSize: () => undefined,
    setTextColor: () => undefined,
    setDrawColor: () => undefined,
    setFillColor: () => undefined,
    splitTextToSize: (t) => t.match(/[\s\S]{1,80}/g) ?? [""],
    text: (text, _x, y) => texts.push({ text, y, page }),
    line: () => undefined,
    roundedRect: () => undefined,
    addImage: () => void images++,
    getImageProperties: (data) => {
      if (!data.startsWith("data:image/png")) throw new Error("bad image");
      return { width: 200, height: 100 };
    },
    addPage: () => void page++,
  };
  return { writer, texts, images: () => images };
}

describe("layoutSessionPdf", () => {
  const item = (n: number, over: Partial<HistoryItem> = {}): HistoryItem => ({
    id: "s",
    company: "<b>Acme</b>",
    createdAt: "2025-03-04T10:00:00Z",
    qaRecords: Array.from({ length: n }, (_, i) => ({ question: `Question text ${i}`, answer: `Answer ${i}`, sortOrder: n - i })),
    ...over,
  });

  it("writes 500 answers across pages, every line inside the printable area, in pair order", () => {
    const r = recorder();
    const pages = layoutSessionPdf(r.writer, item(500), false);
    expect(pages).toBeGreaterThan(20);
    for (const t of r.texts) expect(t.y).toBeGreaterThanOrEqual(18);
    for (const t of r.texts) expect(t.y).toBeLessThan(279);
    const questions = r.texts.filter((t) => t.text.startsWith("Question text")).map((t) => t.text);
    expect(questions[0]).toBe("Question text 499");
    expect(questions).toHaveLength(500);
  });

  it("keeps markup as literal text", () => {
    const r = recorder();
    layoutSessionPdf(r.writer, item(1, { qaRecords: [{ question: "<script>alert(1)</script>", answer: "<img src=x>" }] }), false);
    expect(r.texts.map((t) => t.text)).toEqual(expect.arrayContaining(["<b>Acme</b>", "<script>alert(1)</script>", "<img src=x>"]));
  });

  it("embeds screenshots only when asked, and marks an image that cannot be embedded", () => {
    const shots = {
      qaRecords: [{ question: "Q", answer: "A", screenshots: ["data:image/png;base64,AAAA", "data:image/jpeg;base64,broken"] }],
    };
    const without = recorder();
    layoutSessionPdf(without.writer, item(0, shots), false);
    expect(without.images()).toBe(0);
    expect(without.texts.some((t) => t.text.startsWith("Screenshots"))).toBe(false);

    const withShots = recorder();
    layoutSessionPdf(withShots.writer, item(0, shots), true);
    expect(withShots.images()).toBe(1);
    expect(withShots.texts.map((t) => t.text)).toEqual(
      expect.arrayContaining(["Screenshots (2)", "Screenshot 1", "[Screenshot 2 — image could not be embedded]"]),
    );
  });
});
