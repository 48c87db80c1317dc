import { describe, expect, it } from "vitest";
import {
  MAX_RESUME_FILE_SIZE_BYTES,
  TOO_LARGE_MESSAGE,
  UNSUPPORTED_MESSAGE,
  cleanExtractedText,
  defaultDocumentTitle,
  pageText,
  refusalOf,
  titleFromFileName,
  wordCount,
} from "./documentText";

describe("refusalOf", () => {
  it.each([
    ["cv.pdf", MAX_RESUME_FILE_SIZE_BYTES, TOO_LARGE_MESSAGE],
    ["cv.pdf", MAX_RESUME_FILE_SIZE_BYTES - 1, null],
    ["CV.PDF", 10, null],
    ["Resume.Docx", 10, null],
    ["cv.doc", 10, UNSUPPORTED_MESSAGE],
    ["cv", 10, UNSUPPORTED_MESSAGE],
    ["cv.pdf.exe", 10, UNSUPPORTED_MESSAGE],
    [".pdf", 10, null],
    ["cv.txt", MAX_RESUME_FILE_SIZE_BYTES, TOO_LARGE_MESSAGE],
  ])("%s of %d bytes → %s", (name, size, message) => {
    expect(refusalOf({ name, size })).toBe(message);
  });
});

describe("cleanExtractedText", () => {
  it.each([
    ["trailing and leading spaces on lines", "Jane  \n   Doe\t\n", "Jane\nDoe"],
    ["runs of spaces and tabs", "a  b\t\tc \u00a0d", "a b c d"],
    ["four blank lines", "a\n\n\n\n\nb", "a\n\nb"],
    ["CRLF blank lines", "a\r\n\r\n\r\n\r\nb", "a\n\nb"],
    ["NUL characters", "a\0b", "ab"],
    ["only white space", " \n\t\n ", ""],
  ])("%s", (_name, input, output) => {
    expect(cleanExtractedText(input)).toBe(output);
  });
});

describe("pageText", () => {
  it("ends a line after an item that ends one, else adds a space", () => {
    expect(pageText([{ str: "Jane", hasEOL: false }, { str: "Doe", hasEOL: true }, { str: "Engineer" }, {}])).toBe("Jane Doe\nEngineer ");
  });
});

describe("document helpers", () => {
  it.each([
    ["a  b\nc", 3],
    ["", 0],
    ["   ", 0],
    ["one", 1],
  ])("words of %j: %d", (text, count) => {
    expect(wordCount(text)).toBe(count);
  });

  it.each([
    ["Jane Doe Resume.docx", "Jane Doe Resume"],
    ["CV.PDF", "CV"],
    ["notes.pdf.txt", "notes.pdf.txt"],
  ])("title of %s", (name, title) => {
    expect(titleFromFileName(name)).toBe(title);
  });

  it("names a new document by type and date", () => {
    expect(defaultDocumentTitle("meeting_notes", new Date(2025, 2, 3), "en-US")).toBe("Meeting note · Mar 3, 2025");
    expect(defaultDocumentTitle("resume", new Date(2025, 2, 3), "en-US")).toBe("Resume · Mar 3, 2025");
  });
});
