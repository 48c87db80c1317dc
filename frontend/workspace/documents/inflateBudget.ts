// How much an uploaded file may unpack to while its text is read. A resume's text parts
// unpack to a few megabytes at most; a compression bomb of one megabyte unpacks to
// gigabytes, and reading it would take the whole web process down with it.

import { TOO_MUCH_DATA_MESSAGE } from "./documentText";

/** The XML parts of a DOCX, unpacked, in bytes (they become a document tree in memory). */
export const DOCX_UNPACK_LIMIT = 16 * 1024 * 1024;
/** Everything pdf.js decodes to read a PDF's text (content streams, fonts, object streams). */
export const PDF_DECODE_LIMIT = 64 * 1024 * 1024;

export class TooMuchDataError extends Error {
  constructor() {
    super(TOO_MUCH_DATA_MESSAGE);
    this.name = "TooMuchDataError";
  }
}

/** Bytes left to unpack; spending past the limit throws, and keeps throwing. */
export class InflateBudget {
  private left: number;
  exceeded = false;

  constructor(limit: number) {
    this.left = limit;
  }

  spend(bytes: number): void {
    this.left -= bytes;
    if (this.left < 0) {
      this.exceeded = true;
      throw new TooMuchDataError();
    }
  }
}
