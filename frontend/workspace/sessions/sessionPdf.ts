// The PDF of one session: A4 portrait in millimetres, laid out top to bottom with a cursor.
// The layout talks to a small writer interface so it is tested without the PDF library,
// which is loaded only when the first export starts.

import type { HistoryItem, QaRecord } from "../records";
import { answerOf, orderedPairs } from "./sessionList";

export interface PdfWriter {
  setFont(name: string, style: string): unknown;
  setFontSize(size: number): unknown;
  setTextColor(r: number, g: number, b: number): unknown;
  setDrawColor(r: number, g: number, b: number): unknown;
  setFillColor(r: number, g: number, b: number): unknown;
  splitTextToSize(text: string, width: number): string[];
  text(text: string, x: number, y: number, options?: { baseline?: string }): unknown;
  line(x1: number, y1: number, x2: number, y2: number): unknown;
  roundedRect(x: number, y: number, w: number, h: number, rx: number, ry: number, style: string): unknown;
  addImage(data: string, format: string, x: number, y: number, w: number, h: number): unknown;
  getImageProperties(data: string): { width: number; height: number };
  addPage(): unknown;
}

const LEFT = 18;
const WIDTH = 174;
const RIGHT = LEFT + WIDTH;
const TOP = 18;
const BOTTOM = 279;
const LINE = 5.2;
const CODE_LINE = 3.78;
const GREY: Rgb = [100, 100, 100];
const INK: Rgb = [30, 30, 30];

type Rgb = [number, number, number];

interface TextStyle {
  size?: number;
  bold?: boolean;
  color?: Rgb;
}

/** "{m}m {ss}s" with whole minutes, "{s}s" without, "0m" for none. */
export function pdfDuration(seconds: number | undefined): string {
  if (!seconds || seconds <= 0) return "0m";
  const m = Math.floor(seconds / 60);
  const s = Math.round(seconds - m * 60);
  return m > 0 ? `${m}m ${String(s).padStart(2, "0")}s` : `${s}s`;
}

/** The company without anything but word characters, spaces and "-", dashed, at most 60, then the UTC date. */
export function sessionPdfFileName(item: Pick<HistoryItem, "company" | "createdAt">): string {
  const base =
    (item.company || "session")
      .replace(/[^\w\s-]/g, "")
      .trim()
      .replace(/\s+/g, "-")
      .slice(0, 60) || "session";
  const created = item.createdAt ? new Date(item.createdAt) : null;
  const date = created && !Number.isNaN(created.getTime()) ? created.toISOString().slice(0, 10) : "export";
  return `${base}-${date}.pdf`;
}

export interface AnswerSegment {
  code: boolean;
  text: string;
}

/** Alternating prose and code at every "```"; a code segment loses a first line that names its language. */
export function answerSegments(answer: string): AnswerSegment[] {
  const text = (answer.trim() || "—").replace(/\r\n/g, "\n");
  return text.split("```").map((part, i) => {
    if (i % 2 === 0) return { code: false, text: part };
    const lines = part.split("\n");
    if (/^[A-Za-z]+$/.test(lines[0].trim()) && lines.length > 1) lines.shift();
    return { code: true, text: lines.join("\n").trim() };
  });
}

export interface ProseLine {
  text: string;
  bold: boolean;
  size: number;
}

const WHOLE_BOLD = /^\*\*(.+)\*\*$/;

/** Paragraphs of a prose segment, each as the lines to write. */
export function proseParagraphs(text: string): ProseLine[][] {
  return text
    .split(/\n{2,}/)
    .map((p) => p.trim())
    .filter(Boolean)
    .map((p) =>
      p
        .split("\n")
        .map((l) => l.trim())
        .filter(Boolean)
        .map((line): ProseLine => {
          const bullet = /^[-*+]\s+(.*)$/.exec(line);
          if (bullet) return { text: `• ${bullet[1].replace(/\*\*/g, "")}`, bold: false, size: 10.5 };
          if (/^\d+\.\s/.test(line)) return { text: line, bold: false, size: 10.5 };
          const whole = WHOLE_BOLD.exec(line);
          if (whole) return { text: whole[1].replace(/\*\*/g, ""), bold: true, size: 11 };
          return { text: line.replace(/\*\*/g, ""), bold: false, size: 10.5 };
        }),
    );
}

function imageFormat(data: string): string {
  if (data.startsWith("data:image/png")) return "PNG";
  if (data.startsWith("data:image/webp")) return "WEBP";
  return "JPEG";
}

/** Writes the session into the writer; answers the number of pages used. */
export function layoutSessionPdf(doc: PdfWriter, item: HistoryItem, includeScreenshots: boolean, locale?: string): number {
  let y = TOP;
  let pages = 1;
  const room = (h: number) => {
    if (y + h > BOTTOM) {
      doc.addPage();
      pages++;
      y = TOP;
    }
  };
  const style = ({ size = 10.5, bold = false, color = INK }: TextStyle, font = "helvetica") => {
    doc.setFont(font, bold ? "bold" : "normal");
    doc.setFontSize(size);
    doc.setTextColor(...color);
  };
  const block = (lines: string[], s: TextStyle = {}) => {
    style(s);
    for (const line of lines) {
      const wrapped = doc.splitTextToSize(line, WIDTH);
      room(LINE * wrapped.length + 2);
      doc.text(wrapped.join("\n"), LEFT, y, { baseline: "top" });
      y += LINE * wrapped.length;
    }
    y += 2;
  };
  const rule = (color: Rgb) => {
    doc.setDrawColor(...color);
    doc.line(LEFT, y, RIGHT, y);
  };

  const pairs = orderedPairs(item.qaRecords);
  block(["Movra — Interview Session"], { size: 18, bold: true });
  block([item.company || "Session"], { size: 14, bold: true });
  y += 2;
  const created = item.createdAt ? new Date(item.createdAt) : null;
  block(
    [
      `Completed: ${created && !Number.isNaN(created.getTime()) ? created.toLocaleString(locale) : "Unknown date"}`,
      `Duration: ${pdfDuration(item.duration)}`,
      `AI replies: ${item.aiResponsesCount ?? pairs.length}`,
      `Q&A pairs: ${pairs.length}`,
    ],
    { size: 10, color: [90, 90, 90] },
  );
  const instructions = item.customInstructions?.trim();
  if (instructions) {
    y += 2;
    block(["Session instructions"], { size: 11, bold: true });
    block([instructions]);
  }
  y += 4;
  rule([220, 220, 220]);
  y += 8;

  pairs.forEach((pair, index) => {
    room(24);
    block([`Question ${index + 1}`], { size: 9, bold: true, color: GREY });
    block([pair.question.trim()], { size: 12, bold: true });
    y += 1;
    block(["Answer"], { size: 9, bold: true, color: GREY });
    for (const segment of answerSegments(answerOf(pair))) {
      if (segment.code) writeCode(segment.text);
      else for (const paragraph of proseParagraphs(segment.text)) writeParagraph(paragraph);
    }
    if (includeScreenshots) writeScreenshots(pair);
    y += 6;
    if (index < pairs.length - 1) {
      room(4);
      rule([235, 235, 235]);
      y += 8;
    }
  });
  return pages;

  function writeParagraph(lines: ProseLine[]) {
    for (const line of lines) {
      style({ size: line.size, bold: line.bold });
      const wrapped = doc.splitTextToSize(line.text, WIDTH);
      room(LINE * wrapped.length + 2);
      doc.text(wrapped.join("\n"), LEFT, y, { baseline: "top" });
      y += LINE * wrapped.length;
    }
    y += 2;
  }

  function writeCode(code: string) {
    if (!code) return;
    doc.setFont("courier", "normal");
    doc.setFontSize(9);
    const lines = code.replace(/\n$/, "").split("\n");
    const wrapped = lines.flatMap((l) => doc.splitTextToSize(l === "" ? " " : l, WIDTH - 6));
    const height = CODE_LINE * wrapped.length + 8;
    room(height + 4);
    doc.setFillColor(40, 44, 52);
    doc.roundedRect(LEFT, y - 3, WIDTH, height, 2, 2, "F");
    doc.setTextColor(240, 240, 240);
    let ly = y + 2;
    for (const l of wrapped) {
      doc.text(l, LEFT + 3, ly, { baseline: "top" });
      ly += CODE_LINE;
    }
    y = y - 3 + height + 4;
    style({});
  }

  function writeScreenshots(pair: QaRecord) {
    const shots = pair.screenshots ?? [];
    if (shots.length === 0) return;
    y += 2;
    block([`Screenshots (${shots.length})`], { size: 9, bold: true, color: GREY });
    shots.forEach((data, i) => {
      const caption = `Screenshot ${i + 1}`;
      try {
        const props = doc.getImageProperties(data);
        let w = WIDTH;
        let h = (props.height / props.width) * w;
        if (h > 90) {
          h = 90;
          w = (props.width / props.height) * h;
        }
        room(h + 14);
        block([caption], { size: 9, bold: true, color: GREY });
        doc.addImage(data, imageFormat(data), LEFT, y, w, h);
        y += h + 6;
      } catch {
        block([`[${caption} — image could not be embedded]`], { size: 9, color: [140, 140, 140] });
      }
    });
  }
}

/** Builds the PDF with the library (loaded now if it is not yet) and hands it to the browser as a download. */
export async function exportSessionPdf(item: HistoryItem, includeScreenshots: boolean): Promise<string> {
  const { jsPDF } = await import("jspdf");
  const doc = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4" });
  layoutSessionPdf(doc as unknown as PdfWriter, item, includeScreenshots);
  const name = sessionPdfFileName(item);
  doc.save(name);
  return name;
}
